// Guide editing at the "Point" sub-object level: hit tests, selection, move/rotate/scale with "Affect Children"
// and "Affect Mirror", the selection cache, the undo holds of the points, and the extra-parent pick mode.
//
// Undo: within one hold the rig puts one whole-table record, one selection record and position records only for
// points that no earlier record of the hold covers, so a step that changes the selection and the positions, or
// moves several points through SetPointPos, restores all of them.
#include "rig/rigsystem.h"
#include "rig/rigrollups.h"
#include "rig/rigundo.h"

#include "helperdisplay.h"
#include "helpers/selectorshared.h"
#include "maths.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/assertreport.h>
#include <orvane/core.h>
#include <orvane/hostui.h>
#include <orvane/paramblock.h>
#include <orvane/viewport.h>

#include <algorithm>
#include <cmath>

// Edits the guide points at the sub-object level. HitTest runs the drawing code in pick mode,
// SelectSubComponent turns the logged indices into selection states, and Move, Rotate and Scale
// all end in TransformPoints. Each edit first puts its undo record, then changes the table, then
// announces the change, which marks the selection cache as stale; the axis and box queries rebuild
// that cache on demand. BeginEditParams creates the command modes and EndEditParams takes them
// away, so the pick mode for an extra's parent works only in between.
bool RigViewportAlive(ViewExp* vpt)
{
    if (vpt && vpt->IsAlive())
        return true;
    OrvaneSDK::ReportAssertion(L"Invalid viewport!");
    return false;
}

// ================================================================ the pick mode of an extra's parent point
class ExtraParentMouseProc : public MouseCallBack {
public:
    // Not owned; ExtraParentCMode fills in both pointers. While rig is null nothing can be hit.
    RigSystem* rig = nullptr;
    IObjParam* ip = nullptr;

    // Returns the closest point under the cursor that may become the parent, or null. Both the
    // click and the cursor feedback use it, so the cursor shows exactly what a click would accept.
    HitRecord* HitTest(IPoint2* p, ViewExp* vpt)
    {
        if (!rig || !RigViewportAlive(vpt))
            return nullptr;
        // The list must be emptied first, or hits left by an earlier test could come out as the
        // closest.
        vpt->ClearSubObjHitList();
        Interface* core = GetCOREInterface();
        if (!core)
            return nullptr;
        core->SubObHitTest(core->GetTime(), HITTYPE_POINT, 0, HIT_RIG_BLEND_POINTS, p, vpt);
        HitRecord* hit = vpt->GetSubObjHitList().ClosestHit();
        if (!hit)
            return nullptr;
        // selectedComponent counts extras from RigComp_Extra upwards, so the difference is the
        // extra's index. Points of the extra's own branch are refused, since such a parent would
        // close a loop.
        const int sc = rig->selectedComponent;
        if (sc >= RigComp_Extra && rig->IsPointInExtraBranch(sc - RigComp_Extra, static_cast<int>(hit->hitInfo)))
            return nullptr;
        return hit;
    }

    int proc(HWND hwnd, int msg, int point, int flags, IPoint2 m) override
    {
        if (!rig)
            return FALSE;
        Interface* core = GetCOREInterface();
        switch (msg) {
        case MOUSE_ABORT:
        case MOUSE_DBLCLICK: return FALSE;
        case MOUSE_POINT: {
            if (!core)
                return FALSE;
            ViewExp& vpt = core->GetViewExp(hwnd);
            if (!RigViewportAlive(&vpt))
                return FALSE;
            // The click makes its viewport the active one, as any click into a viewport does.
            core->SetActiveViewExp(&vpt);
            // A miss returns TRUE and leaves the mode running, so the user can click again.
            HitRecord* hit = HitTest(&m, &vpt);
            if (!hit)
                return TRUE;
            const int i = static_cast<int>(hit->hitInfo);
            // The parent is handed over by name, so a point without a name cannot be set. The mode
            // ends after a hit in either case.
            if (rig->selectedComponent >= RigComp_Extra && !rig->GetPointName(i).empty())
                rig->SetExtraParent(rig->selectedComponent - RigComp_Extra, rig->GetPointName(i));
            core->RedrawViews(core->GetTime());
            core->PopCommandMode();
            return FALSE;
        }
        case MOUSE_MOVE:
        case MOUSE_FREEMOVE: {
            if (!core)
                return FALSE;
            ViewExp& vpt = core->GetViewExp(hwnd);
            if (!RigViewportAlive(&vpt))
                return FALSE;
            // The selection cursor over a point the click would take, the arrow elsewhere.
            const bool over = HitTest(&m, &vpt) != nullptr;
            OrvaneSDK::GetHostUI().SetSysCursor(over ? OrvaneSDK::kSysCursorSelect : OrvaneSDK::kSysCursorArrow);
            return TRUE;
        }
        // Leaves the mode without choosing a parent.
        case MOUSE_PROPCLICK:
            if (core)
                core->PopCommandMode();
            return FALSE;
        default: return TRUE;
        }
    }
};

// Ties the mouse callback to the rig and keeps the panel's pick button in step with the mode. The
// rig is not owned; BeginEditParams creates the mode and EndEditParams deletes it.
class ExtraParentCMode : public CommandMode {
public:
    ExtraParentCMode(RigSystem* r, IObjParam* i) : fgProc(r)
    {
        proc.rig = r;
        proc.ip = i;
        rig = r;
    }
    int Class() override { return MODIFY_COMMAND; }
    int ID() override { return 75403; }
    // One click completes the pick.
    MouseCallBack* MouseProc(int* numPoints) override
    {
        *numPoints = 1;
        return &proc;
    }
    ChangeForegroundCallback* ChangeFGProc() override { return &fgProc; }
    // True unless the previous mode already used this same foreground callback object, which is
    // compared by address.
    BOOL ChangeFG(CommandMode* oldMode) override { return oldMode->ChangeFGProc() != &fgProc; }
    void EnterMode() override { rig->SetParentPickChecked(true); }
    void ExitMode() override
    {
        // The last mouse move may have left the selection cursor on, so the arrow is put back when
        // the mode ends.
        OrvaneSDK::GetHostUI().SetSysCursor(OrvaneSDK::kSysCursorArrow);
        rig->SetParentPickChecked(false);
    }

    ExtraParentMouseProc proc;
    ChangeFGObject fgProc;
    RigSystem* rig;
};

// Does nothing outside an edit session, when there is no interface or no mode to push.
void StartExtraParentPick(RigSystem* rig)
{
    if (rig && rig->editInterface && rig->extraParentMode)
        rig->editInterface->PushCommandMode(rig->extraParentMode);
}

// Takes the mode off the host's stack only; the object stays alive for the next pick.
void StopExtraParentPick(RigSystem* rig)
{
    if (rig && rig->editInterface && rig->extraParentMode)
        rig->editInterface->DeleteMode(rig->extraParentMode);
}

// ================================================================ edit session
void RigSystem::BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev)
{
    // Set before the descriptor opens its panels, so code called from there already sees the
    // running session.
    editInterface = ip;
    GetRigDesc()->BeginEditParams(ip, this, flags, prev);
    // The mode pointers are passed on before the lines below overwrite them, as modes of an
    // earlier session may still be held.
    SelectorShared::DropModes(ip, moveMode, rotateMode, uscaleMode, nuscaleMode, squashMode, selectMode);
    moveMode = new MoveModBoxCMode(this, ip);
    rotateMode = new RotateModBoxCMode(this, ip);
    uscaleMode = new UScaleModBoxCMode(this, ip);
    nuscaleMode = new NUScaleModBoxCMode(this, ip);
    squashMode = new SquashModBoxCMode(this, ip);
    selectMode = new SelectModBoxCMode(this, ip);
    delete extraParentMode;
    extraParentMode = new ExtraParentCMode(this, ip);
}

void RigSystem::EndEditParams(IObjParam* ip, ULONG flags, Animatable* next)
{
    if (extraParentMode) {
        // The host must let go of the mode before it is deleted, or it would keep a pointer to a
        // destroyed object.
        if (ip)
            ip->DeleteMode(extraParentMode);
        delete extraParentMode;
        extraParentMode = nullptr;
    }
    // The pointer doubles as the sign of an open session, so a second end call does not close the
    // descriptor again.
    if (editInterface) {
        GetRigDesc()->EndEditParams(ip, this, flags | 1, next);
        editInterface = nullptr;
    }
    DetachRigRollups(this);
    SelectorShared::DropModes(ip, moveMode, rotateMode, uscaleMode, nuscaleMode, squashMode, selectMode);
}

// Without an edit session the level counts as 0, the object level.
int RigSystem::GetSubObjectLevel() { return editInterface ? editInterface->GetSubObjectLevel() : 0; }

ISubObjType* RigSystem::GetSubObjType(int i)
{
    // One type object serves all rigs. Its name is looked up on the first call and falls back to
    // "Point" when the string is missing.
    static GenSubObjType point(L"", L"CommandPanel/Modify/ModifierStack/VertexStack");
    static bool named = false;
    if (!named) {
        named = true;
        const MCHAR* s = GetString(323);
        point.SetName(s ? s : L"Point");
    }
    // -1 asks for the active level: level 1 becomes index 0 and yields the point type, while level
    // 0 becomes -2 and yields null.
    if (i == -1) {
        const int level = GetSubObjectLevel();
        i = level > 0 ? level - 1 : -2;
    }
    return i == 0 ? &point : nullptr;
}

void RigSystem::ActivateSubobjSel(int level, XFormModes& modes)
{
    HelperObject::ActivateSubobjSel(level, modes);
    // At level 0 the modes set by the base class stay. The non-uniform scale mode comes before the
    // uniform one here, the reverse of the order used for DropModes.
    if (level > 0)
        modes = XFormModes(moveMode, rotateMode, nuscaleMode, uscaleMode, squashMode, selectMode);
    UpdateRollups();
    NotifyDependents(FOREVER, PART_SELECT | PART_SUBSEL_TYPE | PART_DISPLAY, REFMSG_CHANGE);
}

// ================================================================ hit tests
int RigSystem::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
                       ModContext* mc)
{
    if (!RigViewportAlive(vpt))
        return 0;
    GraphicsWindow* gw = vpt->getGW();
    // The render limits are saved because picking changes them; they are put back after DrawGuides
    // however it returns, including its early exit on the first hit.
    const DWORD saved = gw->getRndLimits();
    gw->setRndLimits((saved | GW_PICK) & ~GW_ILLUM);
    gw->clearHitCode();
    HitRegion hr;
    MakeHitRegion(hr, type, crossing, 4, p);
    gw->setHitRegion(&hr);
    // The guides are drawn in object space, so the node's transform has to be set before the pass.
    if (inode)
        gw->setTransform(inode->GetObjectTM(t));
    const int r = DrawGuides(t, inode, vpt, flags, 1, mc);
    gw->setRndLimits(saved);
    return r;
}

int RigSystem::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)
{
    return HitTestHelper(t, inode, type, crossing, flags, p, vpt, this);
}

// ================================================================ undo holds
void RigSystem::HoldSelection()
{
    // A whole-table record covers the selection as well, and one selection record per hold is
    // enough. Like the other holds this must run before the change it protects.
    if (!theHold.Holding() || heldTable || heldSelection)
        return;
    theHold.Put(new PointsSelRestore(this));
    heldSelection = true;
    SetAFlag(A_RIG_POINTS_HELD);
}

void RigSystem::HoldPoints()
{
    // Once the table is held, later selection and position holds of the same hold add no record.
    if (!theHold.Holding() || heldTable)
        return;
    theHold.Put(new PointsRestore(this));
    heldTable = true;
    SetAFlag(A_RIG_POINTS_HELD);
}

// Records only points that are valid and not yet covered. With point 5 already held, the list 3,
// 5, 3 records just point 3. When the whole table is held, the list is only noted as moved by
// hand.
void RigSystem::HoldPointPositions(const std::vector<int>& list)
{
    if (theHold.Holding() && heldTable)
        PointsRestore::NoteHandMoves(this, list);
    if (!theHold.Holding() || heldTable)
        return;
    std::vector<int> fresh;
    for (int i : list)
        if (IsValidPoint(i) && MarkPositionHeld(i))
            fresh.push_back(i);
    if (fresh.empty())
        return;
    theHold.Put(new PointsPosRestore(this, fresh));
    SetAFlag(A_RIG_POINTS_HELD);
}

// Returns true only the first time a point is marked in a hold. The marks grow as needed: marking
// point 7 in an empty list makes it 8 long.
bool RigSystem::MarkPositionHeld(int i)
{
    if (i < 0)
        return false;
    const auto at = static_cast<size_t>(i);
    if (at >= heldPositions.size())
        heldPositions.resize(at + 1, 0);
    if (heldPositions[at])
        return false;
    heldPositions[at] = 1;
    return true;
}

void RigSystem::HoldPointPos(int i) { HoldPointPositions({i}); }

// Collects the points that TransformPoints is about to change, using the same conditions, so the
// two must be changed together. It reads the branch table, which therefore has to be current.
void RigSystem::HoldTransformedPoints()
{
    if (!theHold.Holding())
        return;
    const bool C = GetParamBool(rig_affect_children);
    const bool R = GetParamBool(rig_affect_mirror);
    std::vector<int> list;
    for (int i = 0; i < GetNumPoints(); ++i) {
        if (!(IsPointSelected(i) || (C && GetBranchSelection(i))))
            continue;
        list.push_back(i);
        if (R && !IsMirrorSelected(i) && (!C || !IsMirrorInSelectedBranch(i)) && GetPointMirror(i) != -1)
            list.push_back(GetPointMirror(i));
    }
    HoldPointPositions(list);
}

// Forgets what the finished hold covered, so the next one records everything anew.
void RigSystem::ReleaseHeld()
{
    heldTable = false;
    heldSelection = false;
    heldGuidesCheck = false;
    heldPositions.clear();
    ClearAFlag(A_RIG_POINTS_HELD);
}

// ================================================================ announcements
void RigSystem::SelectionChanged()
{
    // The count and the dirty flag are set before dependents are told, because the redraw reads
    // both, the count for the single-point label.
    numSelectedPoints = CountSelectedPoints();
    selectionDirty = 1;
    NotifyDependents(FOREVER, PART_SELECT | PART_DISPLAY, REFMSG_CHANGE);
    UpdateRollups();
}

void RigSystem::PointsChanged()
{
    selectionDirty = 1;
    // The curve samples must follow the new positions before the redraw is requested, or the links
    // would be drawn along the old ones.
    UpdatePointSamples();
    NotifyDependents(FOREVER, PART_SELECT | PART_DISPLAY, REFMSG_CHANGE);
}

int RigSystem::CountSelectedPoints() const
{
    int n = 0;
    for (int i = 0; i < GetNumPoints(); ++i)
        if (IsPointSelected(i))
            ++n;
    return n;
}

// ================================================================ selection
void RigSystem::SelectSubComponent(HitRecord* hitRec, BOOL selected, BOOL all, BOOL invert)
{
    if (!pblock)
        return;
    HoldSelection();
    int component = -1;
    // Without all, only the first hit counts.
    for (HitRecord* h = hitRec; h; h = all ? h->Next() : nullptr) {
        const int i = static_cast<int>(h->hitInfo);
        // With invert each point flips its own state, so one region can select some points and
        // deselect others.
        const int state = invert ? !IsPointSelected(i) : (selected ? 1 : 0);
        if (IsPointSelectable(i))
            points[static_cast<size_t>(i)].selected = state;
        // The component shown is that of the last hit whose new state is selected. If every hit is
        // deselected it stays -1.
        if (state)
            component = GetPointKind(i);
        if (!all)
            break;
    }
    // The flag is lowered around the write so that showing a component is not taken as a request
    // to select its points, which would replace the selection just made.
    componentSelectsPoints = false;
    pblock->SetValue(rig_selected_component, 0, component);
    componentSelectsPoints = true;
    SelectionChanged();
}

// Blend points are passed over, and the shown component stays as it is.
void RigSystem::ClearSelection(int)
{
    HoldSelection();
    for (RigPoint& p : points)
        if (!(p.flags & RP_BLEND))
            p.selected = 0;
    SelectionChanged();
}

// Shows component 0 afterwards, whatever kinds the points have.
void RigSystem::SelectAll(int)
{
    HoldSelection();
    for (RigPoint& p : points)
        if (!(p.flags & RP_BLEND))
            p.selected = 1;
    if (pblock) {
        componentSelectsPoints = false;
        pblock->SetValue(rig_selected_component, 0, 0);
        componentSelectsPoints = true;
    }
    SelectionChanged();
}

void RigSystem::InvertSelection(int)
{
    HoldSelection();
    // The component shown afterwards is that of the last point that was not selected before; blend points are
    // never selected, so they count as not selected (and keep their state).
    int component = -1;
    for (RigPoint& p : points) {
        if (p.flags & RP_BLEND) {
            component = p.kind;
            continue;
        }
        // Read before the flip: states 1, 0, 1 become 0, 1, 0, and the component shown is that of
        // the middle point.
        if (!p.selected)
            component = p.kind;
        p.selected = p.selected ? 0 : 1;
    }
    if (pblock) {
        componentSelectsPoints = false;
        pblock->SetValue(rig_selected_component, 0, component);
        componentSelectsPoints = true;
    }
    SelectionChanged();
}

// Replaces the whole selection by the points of one kind. It does not write the component
// parameter.
void RigSystem::SelectComponentPoints(int kind)
{
    HoldSelection();
    for (RigPoint& p : points)
        if (!(p.flags & RP_BLEND))
            p.selected = p.kind == kind ? 1 : 0;
    SelectionChanged();
}

// Changes the state only. The caller has to hold the selection beforehand and announce the change
// afterwards.
void RigSystem::SetPointSelected(int i, int state)
{
    if (IsPointSelectable(i))
        points[static_cast<size_t>(i)].selected = state;
}

// Points beyond the end of bits are deselected: 3 bits for 5 points clear points 3 and 4. The
// change is held for undo, but announcing it is left to the caller.
void RigSystem::SetPointSelection(const BitArray& bits)
{
    HoldSelection();
    for (int i = 0; i < GetNumPoints(); ++i)
        if (IsPointSelectable(i))
            points[static_cast<size_t>(i)].selected = i < bits.GetSize() && bits[i] ? 1 : 0;
}

// A point without a selectable partner counts as having an unselected one.
int RigSystem::IsMirrorSelected(int i) const
{
    const int m = GetPointMirror(i);
    return IsPointSelectable(m) ? points[static_cast<size_t>(m)].selected : 0;
}

bool RigSystem::IsMirrorInSelectedBranch(int i) const { return GetBranchSelection(GetPointMirror(i)); }

// Walks up from i's parent, so a point is not in its own branch. The step limit ends the walk if
// the parents form a loop.
bool RigSystem::IsPointInBranchOf(int ancestor, int i) const
{
    int p = GetPointParent(i);
    for (int steps = 0; p >= 0 && steps <= GetNumPoints(); ++steps) {
        if (p == ancestor)
            return true;
        p = GetPointParent(p);
    }
    return false;
}

// ================================================================ transforms
void RigSystem::Move(TimeValue, Matrix3& partm, Matrix3& tmAxis, Point3& val, BOOL)
{
    // Move, Rotate and Scale differ only in the matrix they build from val.
    TransformPoints(partm, tmAxis, TransMatrix(val));
}

void RigSystem::Rotate(TimeValue, Matrix3& partm, Matrix3& tmAxis, Quat& val, BOOL)
{
    Matrix3 m;
    val.MakeMatrix(m);
    TransformPoints(partm, tmAxis, m);
}

void RigSystem::Scale(TimeValue, Matrix3& partm, Matrix3& tmAxis, Point3& val, BOOL)
{
    TransformPoints(partm, tmAxis, ScaleMatrix(val));
}

// Applies xform in the space of the transform axis to each selected point and, with Affect
// Children, to the points below them. The stored positions are unscaled, so each is multiplied by
// the helper size for the matrices and divided by it again. With size 2, identity frames and a
// move of 4, a point at x = 1 goes to (2 + 4) / 2 = 3.
void RigSystem::TransformPoints(const Matrix3& partm, const Matrix3& tmAxis, const Matrix3& xform)
{
    if (!pblock)
        return;
    // A rig of size 0 has no guide scale: its points stay where they are.
    const float s = GetHelperSize();
    if (!(std::fabs(s) > 0.0f) || !std::isfinite(s))
        return;
    // T leads from the points' space into the axis space and Ti back, so rotation and scale act
    // around the axis origin.
    const Matrix3 T = partm * Inverse(tmAxis);
    const Matrix3 Ti = Inverse(T);
    const Matrix3 M = T * xform;
    const bool C = GetParamBool(rig_affect_children);
    const bool R = GetParamBool(rig_affect_mirror);
    // The branches of the current selection (a drag keeps its selection, so this is what the last pass showed).
    UpdateBranchSelection();
    // Comes after the branch update, which it reads, and before the first position is written.
    HoldTransformedPoints();
    for (int i = 0; i < GetNumPoints(); ++i) {
        if (!(IsPointSelected(i) || (C && GetBranchSelection(i))))
            continue;
        const Point3 p = ResolvePointPos(i);
        const Point3 q = ((p * s) * M * Ti) / s;
        // A result that is not finite is dropped and the point stays where it was.
        if (std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z))
            points[static_cast<size_t>(i)].pos = q;
        // A partner that is selected, or moved as part of a selected branch, gets its own
        // transform; mirroring onto it as well would overwrite that.
        if (R && !IsMirrorSelected(i) && (!C || !IsMirrorInSelectedBranch(i)))
            MirrorPointToPartner(i);
    }
    PointsChanged();
}

// Copies Y and Z and reflects X. By default X is negated; relative to the parents the offset is
// reflected instead. With the point at x = 5, its parent at 2 and the partner's parent at -1, the
// partner goes to -1 - (5 - 2) = -4 rather than -5. A missing parent counts as x = 0.
void RigSystem::MirrorPointToPartner(int i)
{
    if (!pblock || !IsValidPoint(i))
        return;
    const int m = points[static_cast<size_t>(i)].mirror;
    if (m == -1 || !IsValidPoint(m))
        return;
    const Point3 p = ResolvePointPos(i);
    float x = -p.x;
    if (GetParamBool(rig_mirror_relative_to_parent)) {
        const int pi = GetPointParent(i), pm = GetPointParent(m);
        const float a = IsValidPoint(pi) ? ResolvePointPos(pi).x : 0.0f;
        const float b = IsValidPoint(pm) ? ResolvePointPos(pm).x : 0.0f;
        x = b - (p.x - a);
    }
    SetPointUnscaledPos(m, Point3(x, p.y, p.z));
}

// Shifts point i and everything below it by the step from its parent to target, so i stands to
// target as it stood to its parent. With the parent at x = 2, the target at 10 and i at 3, i goes
// to 11. If target or parent is missing, the shift is zero.
void RigSystem::MoveBranchToPoint(int i, int target)
{
    if (i < 0 || !IsValidPoint(i))
        return;
    const int parent = GetPointParent(i);
    const Point3 t = IsValidPoint(target) ? ResolvePointPos(target) : Point3(0.0f, 0.0f, 0.0f);
    const Point3 p = IsValidPoint(parent) ? ResolvePointPos(parent) : Point3(0.0f, 0.0f, 0.0f);
    const Point3 d = IsValidPoint(target) && IsValidPoint(parent) ? t - p : Point3(0.0f, 0.0f, 0.0f);
    std::vector<int> list{i};
    for (int k = 0; k < GetNumPoints(); ++k)
        if (k != i && IsPointInBranchOf(i, k))
            list.push_back(k);
    if (theHold.Holding()) {
        theHold.Put(new PointsPosRestore(this, list));
        // Marking the points makes later position holds in the same hold pass over them.
        for (int k : list)
            MarkPositionHeld(k);
    }
    // All positions are resolved before the first write, because moving one point could change
    // what is resolved for the points that depend on it.
    std::vector<Point3> resolved;
    for (int k : list)
        resolved.push_back(ResolvePointPos(k));
    for (size_t k = 0; k < list.size(); ++k)
        SetPointUnscaledPos(list[k], resolved[k] + d);
}

// ================================================================ selection cache and sub-object frames
void RigSystem::UpdateSelectionCache()
{
    Interface* core = GetCOREInterface();
    const TimeValue t = core ? core->GetTime() : 0;
    // The cached values hold for one time and one state of the points, so code that changes points
    // or selection must set selectionDirty.
    if (!selectionDirty && t == selectionTime)
        return;
    selectionDirty = 0;
    selectionTime = t;
    selectionTM.IdentityMatrix();
    pointsBox.Init();
    selectedPointsBox.Init();
    const float s = GetHelperSize();
    int count = 0;
    Point3 sum(0.0f, 0.0f, 0.0f), dir(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < GetNumPoints(); ++i) {
        // The cache is kept in object space with the helper size applied, as the guides are drawn.
        const Point3 q = pblock ? ResolvePointPos(i) * s : Point3(0.0f, 0.0f, 0.0f);
        pointsBox += q;
        if (IsPointSelected(i)) {
            selectedPointsBox += q;
            ++count;
            sum += q;
            dir += GetPointAimDir(i);
        }
    }
    selectionCount = count;
    // The frame sits at the mean position of the selected points and follows their mean aim
    // direction: points at x = 2 and x = 6 put it at 4. Without a selection the matrix stays the
    // identity, and the callers below check the count before using it.
    if (count >= 1) {
        selectionTM = BuildFrameTM(dir / static_cast<float>(count), Point3(0.0f, 1.0f, 0.0f));
        selectionTM.SetTrans(sum / static_cast<float>(count));
    }
}

// The whole selection has one common centre, reported in world space as index 0; with nothing
// selected none is reported.
void RigSystem::GetSubObjectCenters(SubObjAxisCallback* cb, TimeValue t, INode* node, ModContext*)
{
    UpdateSelectionCache();
    if (selectionCount >= 1 && node)
        cb->Center(selectionTM.GetTrans() * node->GetObjectTM(t), 0);
}

// Reports one frame for the selection, matching the single centre above.
void RigSystem::GetSubObjectTMs(SubObjAxisCallback* cb, TimeValue t, INode* node, ModContext*)
{
    UpdateSelectionCache();
    if (selectionCount >= 1 && node)
        cb->TM(selectionTM * node->GetObjectTM(t), 0);
}

// ================================================================ rollout hooks
void RigSystem::RefreshComponentList()
{
    // There is a list to refresh only while the components panel is open.
    if (componentsRollup)
        RigRollupsExtrasChanged(this, true);
}

void RigSystem::SetParentPickChecked(bool on)
{
    // The pick mode calls this on entering and leaving, and the panel may be closed by then.
    if (componentsRollup)
        RigRollupsSetParentPickChecked(this, on);
}
