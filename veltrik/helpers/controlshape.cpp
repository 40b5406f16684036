// The control shape object: descriptor, parameter block, published interface, references, building the spline,
// the saved face selection, cloning, change notification and the weak selector node. Drawing and sub-objects are
// in controlshapedisplay.cpp, the rollups in controlshaperollups.cpp.
#include "helpers/controlshape.h"
#include "helpers/selectorshared.h"

#include "helpers/controlhelper.h"
#include "helpers/controlshaperollups.h"
#include "helpers/shapebuild.h"
#include "helpers/shapecatalog.h"
#include "keyhelpers.h"
#include "maths.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/classdesc.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

#include <QWidget>

namespace {

// ---------------------------------------------------------------- descriptor
class ControlShapeClassDesc : public Veltrik::RegistryClassDesc {
public:
    // The registry base takes care of registration. This class adds object creation and the choice
    // of the rollup widget.
    ControlShapeClassDesc() : RegistryClassDesc(64) {}
    Animatable* Create(BOOL loading) override { return new ControlShape(loading); }
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID paramMapID, MSTR& rollupTitle,
                            int& rollupFlags, int& rollupCategory) override
    {
        // The host passes the owner as a plain ReferenceMaker. An owner of another class gets no
        // widget, because the rollup needs the ControlShape itself.
        auto* shape = dynamic_cast<ControlShape*>(&owner);
        if (!shape)
            return nullptr;
        // One function serves both parameter maps, and paramMapID tells it which of the two
        // rollups to make.
        return CreateControlShapeRollup(shape, &paramBlock, paramMapID, rollupTitle);
    }
};

// ---------------------------------------------------------------- parameter block
ControlShapeAccessor theTypeAccessor;

// The block is built during static initialisation, and P_AUTO_CONSTRUCT lets MakeAutoParamBlocks
// create it for a new object. RefNo(1) has to agree with index 1 in GetReference, SetReference and
// ReferenceSlotIndex. The shared routine adds the common parameters, and cs_scale is appended to
// its result with a default of 1.0, which leaves the size unchanged.
ParamBlockDesc2 controlShapePB(
    AddControlShapeParams(
        PBBuilder(0, L"params", 0, GetControlShapeDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT | P_MULTIMAP)
            .RefNo(1)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Map(kControlShapeParamsMap, 981)
            .Map(kControlShapeSelectorMap, 324),
        kControlShapeSelectorMap, &theTypeAccessor)
        .Param(cs_scale, L"scale", TYPE_PCNT_FRAC, P_ANIMATABLE, 277).Default(1.0f).Range(0.0f, 1.0e30f));

// ---------------------------------------------------------------- published interface
FPInterfaceDesc& ControlShapeInterfaceDesc()
{
    // A function-local static is built on the first call, so the descriptor exists whichever
    // static initialiser or accessor asks for it first.
    static FPInterfaceDesc desc(GizmoSelectorInterface(CONTROLSHAPE_INTERFACE, GetControlShapeDesc()));
    static bool filled = false;
    // The type enumeration is added once. The flag is set before the fill, so a call that came
    // back here during the fill would get the descriptor and not fill it again.
    if (!filled) {
        filled = true;
        FillShapeTypeEnum(desc);
    }
    return desc;
}

// Built with the library, so that scripts find the interface on every shape.
FPInterfaceDesc& theControlShapeInterface = ControlShapeInterfaceDesc();

// GetString may answer null. A WStr must not be built from a null pointer, so the fallback, empty
// by default, takes its place.
WStr Text(UINT id, const MCHAR* fallback = L"")
{
    const MCHAR* text = GetString(id);
    return WStr(text ? text : fallback);
}

}  // namespace

// The descriptor is a local static because the parameter block and the interface descriptor above
// ask for it during static initialisation. A global defined further down would not be constructed
// yet at that moment.
ClassDesc2* GetControlShapeDesc()
{
    static ControlShapeClassDesc desc;
    return &desc;
}

ParamBlockDesc2* GetControlShapeParamBlockDesc() { return &controlShapePB; }
FPInterfaceDesc* GetControlShapeInterfaceDesc() { return &ControlShapeInterfaceDesc(); }

// ================================================================ IControlShape dispatch
FPInterfaceDesc* IControlShape::GetDesc() { return &ControlShapeInterfaceDesc(); }

// ================================================================ construction and identity
GizmoEditModes ControlShape::modes;

// When loading is set, neither block is made here and pblock stays null until SetReference(1)
// delivers one. That is why so many methods test pblock before they read a parameter.
ControlShape::ControlShape(BOOL loading)
{
    if (!loading) {
        ReadyInterpParameterBlock();
        GetControlShapeDesc()->MakeAutoParamBlocks(this);
    }
}

ControlShape::~ControlShape()
{
    // The rollups may outlive the object in a panel that is going away: they must not reach back.
    if (rollup)
        rollup->DetachOwner();
    if (selectorRollup)
        selectorRollup->DetachOwner();
    // The references are dropped while this destructor still runs, so virtual calls made on the
    // way still reach this class's GetReference and SetReference. From a base destructor they
    // would no longer do so.
    DeleteAllRefsFromMe();
}

// The shape's own id and the two general publishing ids lead to the same IControlShape part of the
// object. The descriptor id answers the static descriptor, and other ids go to the spline base.
BaseInterface* ControlShape::GetInterface(Interface_ID id)
{
    if (id == CONTROLSHAPE_INTERFACE || id == FPINTERFACE_ID || id == FPMIXININTERFACE_ID)
        return static_cast<IControlShape*>(this);
    if (id == FPINTERFACEDESC_ID)
        return IControlShape::GetDesc();
    return SimpleSpline::GetInterface(id);
}

// The weak reference part is asked first. A null from it means the id is not its own, and the
// spline base decides.
void* ControlShape::GetInterface(ULONG id)
{
    if (void* w = WeakRefInterface(id))
        return w;
    return SimpleSpline::GetInterface(id);
}

void ControlShape::GetClassName(WStr& s) { s = Text(947, L"Control Shape"); }

const MCHAR* ControlShape::GetObjectName() { return GetString(947); }

void ControlShape::InitNodeName(MSTR& s) { s = Text(946, L"ControlShape"); }

// A property is stored if its id is not in the list yet, so a second one with the same id does not
// replace the first. The answer is TRUE in both cases, and also for null data.
int ControlShape::SetProperty(ULONG id, void* data)
{
    auto* prop = static_cast<AnimProperty*>(data);
    if (prop && aprops.FindProperty(id) < 0)
        aprops.Append(1, &prop);
    return TRUE;
}

void* ControlShape::GetProperty(ULONG id)
{
    const int i = aprops.FindProperty(id);
    return i >= 0 ? aprops[i] : nullptr;
}

// Index 1 is the parameter block and the others go to the spline base. SubNumToRefNum maps 0 to 0
// and 1 to 1, so these numbers must stay in step with the reference numbers.
Animatable* ControlShape::SubAnim(int i)
{
    if (i == 1)
        return pblock;
    return SimpleSpline::SubAnim(i);
}

WStr ControlShape::SubAnimName(int i)
{
    if (i == 1)
        return Text(42, L"Parameters");
    return SimpleSpline::SubAnimName(i);
}

RefTargetHandle ControlShape::GetReference(int i)
{
    if (i == 1)
        return pblock;
    return SimpleSpline::GetReference(i);
}

void ControlShape::SetReference(int i, RefTargetHandle rtarg)
{
    if (i == 1) {
        // A target that is not a parameter block, or a null one, leaves pblock null, which the
        // rest of the class treats as an object without parameters.
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
        return;
    }
    SimpleSpline::SetReference(i, rtarg);
}

// The slot is recognised by its address and not by what it points to, so the answer holds even
// while pblock is null.
int ControlShape::ReferenceSlotIndex(const RefTargetHandle* slot)
{
    if (slot == reinterpret_cast<const RefTargetHandle*>(&pblock))
        return 1;
    return SimpleSpline::ReferenceSlotIndex(slot);
}

CreateMouseCallBack* ControlShape::GetCreateMouseCallBack() { return Veltrik::GetHelperCreateCallBack(this); }

// ================================================================ building
void ControlShape::SetSteps(TimeValue t, int steps)
{
    // The steps live in the base's interpolation block, not in this class's own block. Once
    // written, the cached spline is marked invalid so that the next evaluation goes through
    // BuildShape again.
    if (!ipblock)
        return;
    ipblock->SetValue(IPB_STEPS, t, steps);
    ivalid = NEVER;
    InvalidateGeomCache();
}

// The matrix is worked out afresh for t and is not taken from shapeTM, which belongs to the last
// build. A local interval receives the validity, so asking for the matrix does not disturb the
// spline's own ivalid.
Matrix3 ControlShape::GetShapeTM(TimeValue t)
{
    ControlShapeSplines::ShapeParams params;
    Interval iv = FOREVER;
    ControlShapeSplines::ReadShapeParams(pblock, t, params, iv);
    return ControlShapeSplines::GetShapeTM(params);
}

void ControlShape::BuildShape(TimeValue t, BezierShape& ashape)
{
    // The validity begins as unlimited and is handed to the parameter and interpolation readers
    // below, so that animated values can narrow it. Starting from the old interval would keep the
    // limits of an earlier build.
    ivalid = FOREVER;
    // Without a block there is no type to build. The shape is emptied and its selection arrays are
    // brought to the same size, so that nothing of an earlier shape stays behind.
    if (!pblock) {
        ashape.NewShape();
        ashape.UpdateSels();
        ashape.InvalidateGeomCache();
        return;
    }
    ControlShapeSplines::ShapeParams params;
    ControlShapeSplines::ReadShapeParams(pblock, t, params, ivalid);
    shapeTM = ControlShapeSplines::GetShapeTM(params);
    const int steps = GetInterpSteps(t, &ivalid);
    const BOOL optimize = GetInterpOptimize(t, &ivalid);
    const BOOL adaptive = GetInterpAdaptive(t, &ivalid);
    ControlShapeSplines::BuildShape(params, ashape);
    // A step count of -1 asks for adaptive interpolation, so with steps 6 and adaptive on the
    // shape gets -1 and the 6 has no effect. Steps and optimize are set after the splines are
    // built, so these values have the last word.
    ashape.steps = adaptive ? -1 : steps;
    ashape.optimize = optimize;
}

// ================================================================ files and cloning
IOResult ControlShape::Save(ISave* isave)
{
    // The base data goes first, as Load reads it first. Chunk id 0 is told apart by its place
    // after that data, so the order is part of the file format.
    const IOResult base = SimpleSpline::Save(isave);
    if (base != IO_OK)
        return base;
    isave->BeginChunk(kControlShapeFaceSelChunk);
    const IOResult r = faceSel.Save(isave);
    // The chunk is closed even when the selection failed to write, so that begin and end stay
    // paired, and the failure is then returned.
    isave->EndChunk();
    return r;
}

IOResult ControlShape::Load(ILoad* iload)
{
    IOResult r = SimpleSpline::Load(iload);
    if (r != IO_OK)
        return r;
    // Chunks are read until the host reports the end. One with an unknown id is opened and closed
    // without being read, which skips it.
    while ((r = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kControlShapeFaceSelChunk) {
            // A damaged selection refuses the file rather than loading half of it.
            BitArray sel;
            const IOResult lr = sel.Load(iload);
            if (lr != IO_OK) {
                iload->CloseChunk();
                return lr;
            }
            // The selection is read into a local array and assigned after it succeeds, so a failed
            // read leaves faceSel as it was.
            faceSel = sel;
        }
        if ((r = iload->CloseChunk()) != IO_OK)
            return r;
    }
    // IO_END is the normal way out of the loop and counts as success. Another code from OpenChunk
    // is a real error and is passed on.
    return r == IO_END ? IO_OK : r;
}

RefTargetHandle ControlShape::Clone(RemapDir& remap)
{
    // The clone is constructed as a new object and so begins with default blocks. The base copies
    // its part, and ReplaceReference then puts a clone of this block in place of the default one.
    auto* clone = new ControlShape(FALSE);
    SimpleSplineClone(clone, remap);
    clone->ReplaceReference(1, remap.CloneRef(pblock));
    clone->ivalid = NEVER;
    // The clone watches the same selector node (or its clone), but chooses its own polygons: it starts with none,
    // so it neither draws nor picks the polygons of this shape.
    CloneWeakRefs(clone, remap);
    BaseClone(this, clone, remap);
    return clone;
}

// ================================================================ notifications
RefResult ControlShape::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                         RefMessage message, BOOL propagate)
{
    if (hTarget && hTarget == pblock) {
        // Messages from the block other than a change need no rebuild and are not handed to the
        // base.
        if (message != REFMSG_CHANGE)
            return REF_SUCCEED;
        switch (pblock->LastNotifyParamID()) {
        case cs_type:
        case cs_uniform:
        case cs_selector_active:
        case cs_selector_use_wire_color:
            RefreshRollups();
            break;
        case cs_selector_node:
            // The weak node hook marks the meshes; the spline itself does not change.
            return REF_SUCCEED;
        case cs_selector_push_value:
            // The push is applied in UpdateSelectorMesh alone, so the drawn mesh is marked and the
            // edit mesh stays valid.
            selectorMeshDirty = 1;
            break;
        default:
            break;
        }
        // Parameters not named above land here too, so a new parameter rebuilds the spline unless
        // it gets a case that returns early.
        ivalid = NEVER;
        InvalidateGeomCache();
        return REF_SUCCEED;
    }
    // Messages that are not from the parameter block are the base's business, such as those of the
    // interpolation block. The rollups are refreshed after the base has handled them.
    const RefResult r = SimpleSpline::NotifyRefChanged(changeInt, hTarget, partID, message, propagate);
    if (message == REFMSG_CHANGE)
        RefreshRollups();
    return r;
}

void ControlShape::RefreshRollups()
{
    if (!pblock)
        return;
    Interface* core = GetCOREInterface();
    // The rollups show values at the host's current time, or at time 0 when there is no host
    // interface.
    const TimeValue t = core ? core->GetTime() : 0;
    if (rollup)
        rollup->UpdateUI(t);
    if (selectorRollup)
        selectorRollup->UpdateUI(t);
}

void ControlShape::SetWeakNode(INode* node, ParamID id, int tabIndex)
{
    // The base takes the new node first, so the button update and the dependents told below
    // already see it.
    WeakRefOwner::SetWeakNode(node, id, tabIndex);
    if (id == cs_selector_node && selectorRollup)
        selectorRollup->UpdateNodeButton();
    // During undo or redo the method stops here. Going on would record a new undo step and empty
    // the selection in the middle of a restore.
    if (IsHoldRestoring())
        return;
    // The bits number polygons of the old node's mesh and mean nothing on another one. The old
    // selection has to be recorded before it is emptied, or undo would bring back an empty one.
    Faces().Hold();
    faceSel.SetSize(0);
    selectorMeshDirty = 1;
    selectorEditMeshDirty = 1;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    RefreshRollups();
}

RefResult ControlShape::OnWeakRefMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                                         RefMessage message, bool propagate)
{
    if (!pblock)
        return REF_STOP;
    // Changes of topology, geometry or position move the drawn polygons. A change to other parts
    // of the node, such as its display, is ignored.
    if (target && target == GetSelectorNode() && message == REFMSG_CHANGE &&
        (partID & (PART_TOPO | PART_GEOM | PART_TM))) {
        selectorMeshDirty = 1;
        // The spline keeps its validity because its own data has not changed. Dependents are told
        // so that the overlay and the bounding boxes follow the node.
        NotifyDependents(changeInt, partID, REFMSG_CHANGE, NOTIFY_ALL, propagate ? TRUE : FALSE, target);
    }
    return REF_SUCCEED;
}

// ================================================================ IControlShape
void ControlShape::SetSelectorFaceSel(BitArray sel)
{
    Faces().Set(sel, Text(607).c_str());
}

void ControlShapeAccessor::Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue t)
{
    // The accessor receives a plain owner, and one of another class is ignored. The rollup exists
    // only while the panel is open, hence the test before its list is updated.
    auto* shape = dynamic_cast<ControlShape*>(owner);
    if (!shape)
        return;
    if (id == cs_type && shape->rollup)
        shape->rollup->SelectCurrentType();
    if (Interface* core = GetCOREInterface())
        core->RedrawViews(t, REDRAW_NORMAL);
}

