// The sub-objects of the control helper: the command modes, level 1 "Gizmo" (the gizmo matrix moved, rotated and
// scaled by the host's sub-object tools) and level 2 "Selector Polygon" (polygons of the selector node chosen with
// the host's sub-object selection), the two selector mesh caches, the hit tests, the selection operations with
// their undo record, sub-object centres and matrices, and the drawing of the selector.
#include "helpers/controlhelper.h"
#include "helpers/selectorshared.h"

#include "helperdisplay.h"
#include "maths.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

using SelectorShared::CurrentTime;

// ================================================================ editing in the command panel
void ControlHelper::BeginEditParams(IObjParam* iparam, ULONG flags, Animatable* prev)
{
    // ip is stored before the descriptor opens the rollups, because HostOf looks for the host
    // there.
    ip = iparam;
    GetControlHelperDesc()->BeginEditParams(iparam, this, flags, prev);
    // Modes left by an object that was never closed are dropped first.
    modes.Create(this, iparam);
}

void ControlHelper::EndEditParams(IObjParam* iparam, ULONG flags, Animatable* next)
{
    // The null check makes a repeated close skip the descriptor. ip is cleared only after the
    // descriptor is done, so the rollups still have their host while they are closed.
    if (ip) {
        GetControlHelperDesc()->EndEditParams(iparam, this, flags | 1, next);
        ip = nullptr;
    }
    modes.Drop(iparam);
}

ISubObjType* ControlHelper::GetSubObjType(int i) { return SelectorShared::SubObjType(i, subObjectLevel); }

void ControlHelper::ActivateSubobjSel(int level, XFormModes& levelModes)
{
    HelperObject::ActivateSubobjSel(level, levelModes);
    // The level is stored before the rollups are refreshed and the dependents told, since both the
    // selector rollup and SelectionEditable read subObjectLevel.
    subObjectLevel = level;
    modes.ForLevel(level, levelModes);
    // Only level 2 picks single polygons, so the whole-mesh copy is freed elsewhere. Marking it
    // dirty in every case makes the next UpdateSelectorPickMesh rebuild it, even for a time it was
    // already built for.
    if (level != 2)
        selectorPickMesh.ClearAndFree();
    selectorPickMeshDirty = 1;
    UpdateRollups();
    NotifyDependents(FOREVER, PART_SELECT | PART_SUBSEL_TYPE | PART_DISPLAY, REFMSG_CHANGE);
}

// ================================================================ the gizmo
void ControlHelper::Move(TimeValue, Matrix3& partm, Matrix3& tmAxis, Point3& val, BOOL)
{
    // The time is not passed on, here or in Rotate and Scale: the gizmo is kept at time 0 and is
    // not animated.
    MoveGizmo(partm, tmAxis, val);
}

void ControlHelper::Rotate(TimeValue, Matrix3& partm, Matrix3& tmAxis, Quat& val, BOOL)
{
    RotateGizmo(partm, tmAxis, val);
}

void ControlHelper::Scale(TimeValue, Matrix3& partm, Matrix3& tmAxis, Point3& val, BOOL)
{
    ScaleGizmo(partm, tmAxis, val);
}

// ================================================================ the selector meshes
INode* ControlHelper::GetSelectorNode() { return pblock ? pblock->GetINode(ch_selector_node, 0) : nullptr; }

bool ControlHelper::GetSelectorPolyMesh(TimeValue t, MNMesh& out)
{
    return SelectorShared::SelectorPolyMesh(GetSelectorNode(), t, out);
}

void ControlHelper::UpdateSelectorMesh(TimeValue t)
{
    // The cache holds one time only. Going from t = 0 to t = 160 rebuilds the mesh, and going back
    // to 0 rebuilds it again; a second call at the same time returns here unless the dirty mark is
    // set.
    if (!selectorMeshDirty && selectorMeshTime == t)
        return;
    // Mark and time are set before the build, so a failed build counts as done too: the mesh stays
    // empty until the time changes or something marks it dirty again.
    selectorMeshDirty = 0;
    selectorMeshTime = t;
    MNMesh mesh;
    // Without a node, or with one whose object gives no polygons, the selector shows nothing (never the polygons
    // of a node it held before).
    if (!pblock || !GetSelectorPolyMesh(t, mesh)) {
        selectorMesh.ClearAndFree();
        return;
    }
    // Both the chosen faces and the push value are worked into the mesh here, so a change of
    // either shows at the same time only after selectorMeshDirty is set.
    SelectorShared::KeepChosenFaces(mesh, selectorFaceSel, pblock->GetFloat(ch_selector_push_value, 0));
    selectorMesh = std::move(mesh);
}

void ControlHelper::UpdateSelectorPickMesh(TimeValue t)
{
    if (!selectorPickMeshDirty && selectorPickMeshTime == t)
        return;
    selectorPickMeshDirty = 0;
    selectorPickMeshTime = t;
    MNMesh mesh;
    if (!pblock || !GetSelectorPolyMesh(t, mesh)) {
        selectorPickMesh.ClearAndFree();
        return;
    }
    // Unlike the display mesh, this one keeps all faces with their numbers, so a hit on face i
    // stands for bit i of selectorFaceSel.
    selectorPickMesh = std::move(mesh);
    selectorPickMesh.FaceSelect(selectorFaceSel);
}

Box3 ControlHelper::GetSelectorBox(TimeValue t)
{
    INode* sel = GetSelectorNode();
    if (!pblock || !sel)
        return Box3();
    UpdateSelectorMesh(t);
    // The mesh is in the selector node's object space, so that node's matrix, not the helper's,
    // takes the box to the world.
    return selectorMesh.getBoundingBox() * sel->GetObjectTM(t);
}

void ControlHelper::SelectorSelectionChanged()
{
    // A new choice changes which faces the display mesh holds, so that mesh must be rebuilt. The
    // pick mesh keeps its polygons and only gets the new face flags.
    selectorMeshDirty = 1;
    if (pblock)
        selectorPickMesh.FaceSelect(selectorFaceSel);
    UpdateRollups();
    NotifyDependents(FOREVER, PART_TOPO | PART_GEOM, REFMSG_CHANGE);
}

// ================================================================ hit tests
int ControlHelper::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)
{
    // The filters for selected or unselected nodes come first, so a node they rule out costs no
    // mesh work. Without a node no filter applies.
    if (inode && (((flags & HIT_SELONLY) && !inode->Selected()) || ((flags & HIT_UNSELONLY) && inode->Selected())))
        return 0;
    // The chosen polygons count as part of the helper: a hit on them selects its node, and the
    // shape itself is tested only when they are missed.
    if (const int r = HitTestSelector(t, inode, type, crossing, flags, p, vpt))
        return r;
    return HitTestHelper(t, inode, type, crossing, flags, p, vpt, this);
}

int ControlHelper::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
                           ModContext* mc)
{
    // The overload with a ModContext serves sub-object picking, so it tests polygons of the
    // selector node and never the helper's shape.
    if (!pblock || !pblock->GetInt(ch_selector_active, 0))
        return 0;
    return HitTestSelectorFaces(t, inode, type, crossing, flags, p, vpt, mc);
}

int ControlHelper::HitTestSelector(TimeValue t, INode*, int type, int crossing, int flags, IPoint2* p,
                                   ViewExp* vpt)
{
    if (!vpt || !vpt->IsAlive() || !pblock)
        return 0;
    INode* sel = GetSelectorNode();
    if (!sel)
        return 0;
    // The mesh update is handed over as a callback, so the shared routine decides when the cached
    // mesh is brought up to date.
    return SelectorShared::HitTestSelectorMesh(t, sel, [&] { UpdateSelectorMesh(t); }, selectorMesh, type, crossing,
                                               flags, p, vpt);
}

int ControlHelper::HitTestSelectorFaces(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                                        ViewExp* vpt, ModContext* mc)
{
    if (!pblock || !vpt || !vpt->IsAlive())
        return 0;
    INode* sel = GetSelectorNode();
    if (!sel)
        return 0;
    const bool ignoreBackfacing = pblock->GetInt(ch_selector_ignore_backfacing, 0) != 0;
    return SelectorShared::HitTestSelectorFaces(t, inode, mc, sel, ignoreBackfacing,
                                                [&] { UpdateSelectorPickMesh(t); }, selectorPickMesh, type, crossing,
                                                flags, p, vpt);
}

// ================================================================ selection
bool ControlHelper::SelectionEditable()
{
    // The host's selection calls also arrive at other levels. When this is false they return
    // before Faces() is used, so the stored polygons stay as they are.
    return subObjectLevel == 2 && pblock && pblock->GetInt(ch_selector_active, 0) != 0;
}

SelectorShared::FaceSelection ControlHelper::Faces()
{
    // The callbacks capture this, so the result must not outlive the helper; the callers here use
    // it as a temporary. The first callback spreads a change, the second answers the number of
    // polygons.
    return {this, selectorFaceSel, [this] { SelectorSelectionChanged(); },
            [this] {
                // The pick mesh is built by the first polygon hit test; right after entering the level it may not
                // be there yet, and sizing the selection from an empty mesh would throw the stored polygons away.
                UpdateSelectorPickMesh(CurrentTime());
                return selectorPickMesh.FNum();
            }};
}

void ControlHelper::SelectSubComponent(HitRecord* hitRec, BOOL selected, BOOL all, BOOL invert)
{
    if (SelectionEditable())
        Faces().ApplyHits(hitRec, selected, all, invert);
}

void ControlHelper::ClearSelection(int)
{
    if (SelectionEditable())
        Faces().Clear();
}

void ControlHelper::SelectAll(int)
{
    if (SelectionEditable())
        Faces().SelectAll();
}

void ControlHelper::InvertSelection(int selLevel)
{
    // Inverting an empty choice means choosing everything, so it takes the path of SelectAll,
    // which makes its own check of level and switch.
    if (!selectorFaceSel.AnyBitSet()) {
        SelectAll(selLevel);
        return;
    }
    if (SelectionEditable())
        Faces().Invert();
}

// ================================================================ centres and matrices
void ControlHelper::GetSubObjectCenters(SubObjAxisCallback* cb, TimeValue t, INode* node, ModContext*)
{
    if (!pblock || !cb || !node)
        return;
    if (subObjectLevel == 1) {
        // The gizmo is applied before the object matrix. With unrotated, unscaled matrices, a
        // gizmo at (0,0,5) in an object at (10,0,0) gives the centre (10,0,5).
        const Point3 c = (ReadGizmo() * node->GetObjectTM(t)).GetTrans();
        cb->Center(c, 0);
        return;
    }
    if (subObjectLevel == 2) {
        INode* sel = GetSelectorNode();
        // Without the switch, a sized selection or a node, no centre is reported at all.
        if (!pblock->GetInt(ch_selector_active, 0) || selectorFaceSel.GetSize() == 0 || !sel)
            return;
        const Matrix3 tm = sel->GetObjectTM(t);
        const Box3 box = selectorMesh.getBoundingBox(&tm);
        // The centre is the middle of the box: corners (0,0,0) and (4,2,0) give (2,1,0). An empty
        // box has no middle, so the selector node's position stands in.
        cb->Center(box.IsEmpty() ? tm.GetTrans() : (box.pmin + box.pmax) * 0.5f, 0);
    }
}

void ControlHelper::GetSubObjectTMs(SubObjAxisCallback* cb, TimeValue t, INode* node, ModContext*)
{
    if (!pblock || !cb || !node)
        return;
    if (subObjectLevel == 1) {
        // GetShapeTM changes the matrix it is given, so it needs a local variable here. Without a
        // core interface it gets a null viewport.
        Matrix3 objTM = node->GetObjectTM(t);
        Interface* core = GetCOREInterface();
        cb->TM(GetShapeTM(t, objTM, core ? &core->GetActiveViewExp() : nullptr), 0);
        return;
    }
    if (subObjectLevel == 2) {
        INode* sel = GetSelectorNode();
        if (!pblock->GetInt(ch_selector_active, 0) || selectorFaceSel.GetSize() == 0 || !sel)
            return;
        const Matrix3 tm = sel->GetObjectTM(t);
        const Box3 box = selectorMesh.getBoundingBox(&tm);
        // Only the position is set on the identity, so the axes stay aligned with the world
        // however the selector node is turned. The point is the same one GetSubObjectCenters
        // reports.
        Matrix3 m(1);
        m.SetTrans(box.IsEmpty() ? tm.GetTrans() : (box.pmin + box.pmax) * 0.5f);
        cb->TM(m, 0);
    }
}

// ================================================================ drawing the selector
int ControlHelper::DrawSelector(TimeValue t, INode* inode, ViewExp* vpt, int)
{
    if (!pblock)
        return 0;
    if (!vpt || !vpt->IsAlive())
        return 1;
    GraphicsWindow* gw = vpt->getGW();
    const ControlShapeDrawState state = GetDrawState(t, inode);
    // The limits are taken before SetupControlShapeDisplay can change them, and both the restoring
    // and the transparent pass below start from this value.
    const DWORD saved = gw->getRndLimits();
    SetupControlShapeDisplay(gw, ReadShapeParams(t), state);
    gw->setRndLimits(saved);  // draw-on-top is the shape's, not the selector's
    INode* sel = GetSelectorNode();
    if (!sel)
        return 1;
    UpdateSelectorMesh(t);
    // The cached meshes are in the selector node's object space, so drawing needs that node's
    // matrix instead of the helper's.
    gw->setTransform(sel->GetObjectTM(t));

    Material* mtl = gw->getMaterial();
    // getMaterial hands out the window's own material, which the lines below edit in place. The
    // copy is put back at the end so that later drawing does not inherit the selector's look.
    const Material before = *mtl;
    mtl->shininess = 0.0f;
    mtl->selfIllum = 1.0f;
    gw->setRndLimits(saved | GW_TRANSPARENCY | GW_TRANSPARENT_PASS);
    // The selector shows in its own colour, or in the wire colour of the helper's node.
    const Point3 colour = pblock->GetInt(ch_selector_use_wire_color, 0)
                              ? Point3(state.wireColor.r, state.wireColor.g, state.wireColor.b)
                              : pblock->GetPoint3(ch_selector_color, t);
    mtl->Kd = colour;
    gw->setColor(FILL_COLOR, colour);
    const float selOpacity = pblock->GetFloat(ch_selector_sel_opacity, t);
    // With the selector node hidden, its whole mesh is drawn fainter beneath the chosen faces
    // while a sub-object level is active: a selected opacity of 0.5 gives 0.15.
    if (GetSubObjectLevel() > 0 && sel->IsHidden()) {
        mtl->opacity = selOpacity * 0.3f;
        selectorPickMesh.render(gw, mtl, nullptr, 0xFF, 1);
    }
    // The opacity follows the selection of the helper's node, not of the selector node; without a
    // node the unselected value is used.
    mtl->opacity = (inode && inode->Selected()) ? selOpacity : pblock->GetFloat(ch_selector_unsel_opacity, t);
    selectorMesh.render(gw, mtl, nullptr, 0xFF, 1);
    *mtl = before;
    gw->setRndLimits(saved);
    return 1;
}
