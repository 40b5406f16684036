// PoseKit: descriptor, block, published interface, the object, the pose operations, thumbnails, clone and the
// restore records. Files, clipboard and scene chunks are in posekitfiles.cpp, the viewport and rollout in
// posekitdisplay.cpp.
#include "poses/posekit.h"

#include "animationmanager/animationmanager.h"
#include "extra/fileio.h"
#include "extra/legacydialog.h"
#include "helperdisplay.h"
#include "maths.h"
#include "nodehelpers.h"
#include "poses/posekitdisplay.h"
#include "poses/posekitholder.h"
#include "poses/posekitmanager.h"
#include "poses/posekitview.h"
#include "registry.h"
#include "stringtable.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/node.h>
#include <orvane/quat.h>
#include <orvane/render.h>
#include <orvane/scriptvalue.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>

QWidget* CreatePoseKitRollout(PoseKit* kit, IParamBlock2* pb, MSTR& title);

namespace {

// Turns a missing string into an empty one, so that callers building a WStr or naming an undo
// entry never pass null.
const MCHAR* Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? s : L"";
}

class PoseKitClassDesc : public Veltrik::RegistryClassDesc {
public:
    PoseKitClassDesc() : RegistryClassDesc(35) {}
    Animatable* Create(BOOL loading) override { return new PoseKit(loading); }
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID, MSTR& rolloutTitle, int&,
                            int&) override
    {
        // Only block 0 has a rollout here; any other block gets none.
        if (paramBlock.ID() != 0)
            return nullptr;
        return CreatePoseKitRollout(dynamic_cast<PoseKit*>(&owner), &paramBlock, rolloutTitle);
    }
};

}  // namespace

ClassDesc2* GetPoseKitDesc()
{
    // Built on the first call, so the parameter block and the interface descriptor below can use
    // it during static initialisation without depending on the order of globals.
    static PoseKitClassDesc desc;
    return &desc;
}

namespace {

// The block sits at reference 0, the slot Clone replaces. The node tab carries P_NO_REF and goes
// through the weak reference accessor, while the monitor tab has ordinary references. Both tabs
// start empty and grow as needed.
ParamBlockDesc2 poseKitPB(
    PBBuilder(0, L"params", 0, GetPoseKitDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
        .RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Map(0, 42)
        .Param(pk_size, L"size", TYPE_WORLD, P_ANIMATABLE, 35).Default(20.0f).Range(0.0f, 1.0e30f)
        .Param(pk_nodes, L"", TYPE_INODE_TAB, P_VARIABLE_SIZE | P_NO_REF, 0)
            .TabSizeVariable(0).Accessor(GetWeakRefOwnerAccessor())
        .Param(pk_monitors, L"", TYPE_REFTARG_TAB, P_VARIABLE_SIZE, 0).TabSizeVariable(0));

// The order of the Param and KeyParam calls fixes the argument numbers that _dispatch_fn reads,
// keyword arguments included: for ApplyPose, index is 0, weight 1, to_selection 2 and to_mirror 3.
// Change both places together.
FPInterfaceDesc& PoseKitInterfaceDesc()
{
    // Functions answering true or false publish that answer (a failed load or paste must not read as success).
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(POSEKIT_INTERFACE, L"interface", 0, GetPoseKitDesc(), FP_MIXIN)
            .Function(IPoseKit::fnOpenInManager, L"OpenInManager", TYPE_VOID)
            .Function(IPoseKit::fnCloseInManager, L"CloseInManager", TYPE_VOID)
            .Function(IPoseKit::fnNumPoses, L"NumPoses", TYPE_INT)
            .Function(IPoseKit::fnCreatePose, L"CreatePose", TYPE_VOID).Param(L"nodes", TYPE_INODE_TAB_BV)
            .Function(IPoseKit::fnCreatePoseFromSelection, L"CreatePoseFromSelection", TYPE_VOID)
            .Function(IPoseKit::fnDeletePose, L"DeletePose", TYPE_VOID).Param(L"index", TYPE_INDEX)
            .Function(IPoseKit::fnApplyPose, L"ApplyPose", TYPE_VOID)
                .Param(L"index", TYPE_INDEX).KeyParam(L"weight", TYPE_PCNT_FRAC, 1.0f)
                .KeyParam(L"to_selection", TYPE_bool, false).KeyParam(L"to_mirror", TYPE_bool, false)
            .Function(IPoseKit::fnUpdatePose, L"UpdatePose", TYPE_VOID).Param(L"index", TYPE_INDEX)
            .Function(IPoseKit::fnGetPoseNodes, L"GetPoseNodes", TYPE_INODE_TAB_BV).Param(L"index", TYPE_INDEX)
            .Function(IPoseKit::fnGetPoseName, L"GetPoseName", TYPE_STRING).Param(L"index", TYPE_INDEX)
            .Function(IPoseKit::fnSetPoseName, L"SetPoseName", TYPE_VOID)
                .Param(L"index", TYPE_INDEX).Param(L"name", TYPE_STRING)
            .Function(IPoseKit::fnGetPoseColor, L"GetPoseColor", TYPE_COLOR_BV).Param(L"index", TYPE_INDEX)
            .Function(IPoseKit::fnSetPoseColor, L"SetPoseColor", TYPE_VOID)
                .Param(L"index", TYPE_INDEX).Param(L"color", TYPE_COLOR_BV)
                .KeyParam(L"colorManagement", TYPE_bool, false)
            .Function(IPoseKit::fnUpdatePoseThumbnail, L"UpdatePoseThumbnail", TYPE_VOID).Param(L"index", TYPE_INDEX)
            .Function(IPoseKit::fnCachePoseThumb, L"CachePoseThumb", TYPE_VOID).Param(L"index", TYPE_INDEX)
            .Function(IPoseKit::fnMovePoseUp, L"MovePoseUp", TYPE_VOID).Param(L"index", TYPE_INDEX)
            .Function(IPoseKit::fnMovePoseDown, L"MovePoseDown", TYPE_VOID).Param(L"index", TYPE_INDEX)
            .Function(IPoseKit::fnLoad, L"Load", TYPE_bool).Param(L"fileName", TYPE_FILENAME)
            .Function(IPoseKit::fnLoadDlg, L"LoadDlg", TYPE_bool)
            .Function(IPoseKit::fnSave, L"Save", TYPE_bool)
                .Param(L"fileName", TYPE_FILENAME).KeyParam(L"poses", TYPE_INDEX_TAB_BV)
            .Function(IPoseKit::fnSaveDlg, L"SaveDlg", TYPE_bool).KeyParam(L"poses", TYPE_INDEX_TAB_BV)
            .Function(IPoseKit::fnCopy, L"Copy", TYPE_bool).KeyParam(L"poses", TYPE_INDEX_TAB_BV)
            .Function(IPoseKit::fnPaste, L"Paste", TYPE_bool));
    return desc;
}

// Binding this reference at namespace scope runs the builder during static initialisation, so the
// descriptor exists before anything asks for it through GetDesc.
FPInterfaceDesc& thePoseKitInterface = PoseKitInterfaceDesc();

TimeValue Now()
{
    Interface* core = GetCOREInterface();
    return core ? core->GetTime() : 0;
}

// The index list of a keyword argument: null when the caller gave none (or an empty one).
const Tab<int>* IndexList(FPParams* p, int i, Tab<int>& storage)
{
    // The answer points into the caller's storage, so that tab has to outlive every use of the
    // pointer.
    if (i >= p->Count())
        return nullptr;
    const FPValue& v = p->GetParam(i);
    if (!v.IsTab() || v.TabCount() == 0)
        return nullptr;
    storage = v.GetIntTab();
    return &storage;
}

// Answers the manager dialog only while it exists and this kit is the active one. A kit that is
// not shown therefore changes its data without touching a dialog that displays another kit.
QPoseKitManagerDlg* ManagerOf(PoseKit* kit)
{
    QPoseKitManagerDlg* dlg = GetPoseKitManagerDlg();
    if (!dlg || GetActivePoseKit() != static_cast<Object*>(kit))
        return nullptr;
    return dlg;
}

// Selects exactly one pose in the active kit's view (after a move and its undo or redo).
void SelectOnlyInView(PoseKit* kit, int index)
{
    if (QPoseKitManagerDlg* dlg = ManagerOf(kit))
        if (QPoseKitView* view = dlg->View()) {
            // The old selection is cleared first, so that the moved pose ends up as the only one
            // selected.
            view->ClearSelection(false);
            view->SelectPose(index, true, true);
        }
}

// Exchanges the two pointers without copying any pose, and reports both slots as changed. Running
// it twice with the same indices restores the order, which is what lets MovePoseRestore use it for
// undo and redo alike.
void SwapPoses(PoseKit* kit, int a, int b)
{
    std::swap(kit->poses[a], kit->poses[b]);
    kit->NotifyPoseChanged(a);
    kit->NotifyPoseChanged(b);
}

// ---------------------------------------------------------------- weighted application
// A transform split into parts that blend: translation, rotation, per-axis scale.
struct TMParts {
    Point3 trans;
    Quat rot;
    Point3 scale;
};

// The length of each matrix row is the scale of that axis; dividing it out leaves the rotation,
// which becomes a quaternion. A row (0, 2, 0) gives scale 2 and direction (0, 1, 0).
TMParts Split(const Matrix3& m)
{
    TMParts p;
    p.trans = m.GetTrans();
    p.scale = Point3(Length(m.GetRow(0)), Length(m.GetRow(1)), Length(m.GetRow(2)));
    Matrix3 r = m;
    // A row scaled to nothing has no direction and would divide by zero, so the matching unit axis
    // takes its place. Its scale still stays in p.scale, so the blend can grow the axis from
    // there.
    for (int i = 0; i < 3; ++i)
        r.SetRow(i, p.scale[i] > 1e-12f ? m.GetRow(i) / p.scale[i] : Point3(i == 0, i == 1, i == 2));
    r.SetTrans(Point3(0.0f, 0.0f, 0.0f));
    p.rot = Quat(r);
    return p;
}

// Interpolates each part on its own, since mixing matrix elements directly would shear and shrink
// a rotating node. The weight is not clamped here: scale 1 to 3 gives 2 at weight 0.5 and 5 at
// weight 2.
Matrix3 Blend(const Matrix3& a, const Matrix3& b, float w)
{
    const TMParts pa = Split(a);
    const TMParts pb = Split(b);
    Matrix3 m;
    Slerp(pa.rot, pb.rot, w).MakeMatrix(m);
    // Scale is multiplied back into the rows after the rotation is made, the reverse of what Split
    // took apart.
    for (int i = 0; i < 3; ++i)
        m.SetRow(i, m.GetRow(i) * (pa.scale[i] + (pb.scale[i] - pa.scale[i]) * w));
    m.SetTrans(pa.trans + (pb.trans - pa.trans) * w);
    return m;
}

// Expresses the node's transform relative to its parent. Matrices multiply row vectors, so world =
// local * parent and local = world * Inverse(parent). A node directly under the scene root keeps
// its world transform.
Matrix3 LocalTM(INode* n, TimeValue t)
{
    INode* parent = n->GetParentNode();
    Matrix3 m = n->GetNodeTM(t);
    if (parent && !parent->IsRootNode())
        m = m * Inverse(parent->GetNodeTM(t));
    return m;
}

// Depth of a node below the scene root (parents first when sorted by it).
int Depth(INode* n)
{
    // A child of the scene root has depth 0, its own child 1. The root itself is not counted, and
    // a null node also gives 0.
    int d = 0;
    for (INode* p = n ? n->GetParentNode() : nullptr; p && !p->IsRootNode(); p = p->GetParentNode())
        ++d;
    return d;
}

}  // namespace

// ================================================================ dispatch

FPInterfaceDesc* IPoseKit::GetDesc() { return &PoseKitInterfaceDesc(); }

// Unpacks the arguments of a published call, runs the matching method and loads its answer into
// result. Functions declared as TYPE_VOID leave result as it was, and an unknown id is reported as
// FPS_NO_SUCH_FUNCTION.
FPStatus IPoseKit::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    // Backs the pointer IndexList returns, so it is declared outside the switch and lives through
    // the call to Save, SaveDlg or Copy.
    Tab<int> list;
    switch (fid) {
    case fnOpenInManager:
        OpenInManager();
        return FPS_OK;
    case fnCloseInManager: CloseInManager(); return FPS_OK;
    case fnCreatePose: CreatePose(p->GetNodeTab(0)); return FPS_OK;
    case fnCreatePoseFromSelection: CreatePoseFromSelection(); return FPS_OK;
    case fnDeletePose: DeletePose(p->GetInt(0)); return FPS_OK;
    case fnNumPoses: result.Load(TYPE_INT, NumPoses()); return FPS_OK;
    case fnApplyPose: ApplyPose(p->GetInt(0), p->GetFloat(1), p->GetBool(2), p->GetBool(3)); return FPS_OK;
    case fnUpdatePose: UpdatePose(p->GetInt(0)); return FPS_OK;
    case fnGetPoseNodes: {
        Tab<INode*> nodes = GetPoseNodes(p->GetInt(0));
        std::vector<INode*> items(nodes.begin(), nodes.end());
        result.Load(TYPE_INODE_TAB_BV, items);
        return FPS_OK;
    }
    case fnGetPoseName: result.Load(TYPE_STRING, GetPoseName(p->GetInt(0)).c_str()); return FPS_OK;
    case fnSetPoseName: SetPoseName(p->GetInt(0), WStr(p->GetString(1))); return FPS_OK;
    case fnGetPoseColor: result.Load(TYPE_COLOR_BV, Point3(GetPoseColor(p->GetInt(0)))); return FPS_OK;
    case fnSetPoseColor: SetPoseColor(p->GetInt(0), p->GetColor(1), p->GetBool(2)); return FPS_OK;
    case fnUpdatePoseThumbnail: UpdatePoseThumbnail(p->GetInt(0)); return FPS_OK;
    case fnCachePoseThumb: CachePoseThumb(p->GetInt(0)); return FPS_OK;
    case fnMovePoseUp: MovePoseUp(p->GetInt(0)); return FPS_OK;
    case fnMovePoseDown: MovePoseDown(p->GetInt(0)); return FPS_OK;
    case fnLoad: result.Load(TYPE_bool, Load(p->GetTSTR(0))); return FPS_OK;
    case fnLoadDlg: result.Load(TYPE_bool, LoadDlg()); return FPS_OK;
    case fnSave: {
        const Tab<int>* l = IndexList(p, 1, list);
        result.Load(TYPE_bool, Save(p->GetTSTR(0), l));
        return FPS_OK;
    }
    case fnSaveDlg: result.Load(TYPE_bool, SaveDlg(IndexList(p, 0, list))); return FPS_OK;
    case fnCopy: result.Load(TYPE_bool, Copy(IndexList(p, 0, list))); return FPS_OK;
    case fnPaste: result.Load(TYPE_bool, Paste()); return FPS_OK;
    default: return FPS_NO_SUCH_FUNCTION;
    }
}

// ================================================================ the object

PoseKit::PoseKit(BOOL loading)
{
    // A kit made while loading gets no blocks here; only a newly created one builds its parameter
    // block at once.
    if (!loading)
        GetPoseKitDesc()->MakeAutoParamBlocks(this);
}

PoseKit::~PoseKit()
{
    // The rollout keeps a pointer back to the kit; it is cleared first so that the rollout cannot
    // reach a kit that is being destroyed.
    if (rollout)
        rollout->kit = nullptr;
    DeleteAllPoses();
    DeleteAllRefsFromMe();
}

BaseInterface* PoseKit::GetInterface(Interface_ID id)
{
    // The cast selects the IPoseKit base, whose address can differ from that of the whole object.
    // The descriptor id is answered with the shared descriptor instead, and everything else goes
    // to the base class.
    if (id == POSEKIT_INTERFACE || id == FPMIXININTERFACE_ID || id == FPINTERFACE_ID)
        return static_cast<IPoseKit*>(this);
    if (id == FPINTERFACEDESC_ID)
        return &PoseKitInterfaceDesc();
    return HelperObject::GetInterface(id);
}

void* PoseKit::GetInterface(ULONG id)
{
    // Weak reference lookups are tried first; ids they do not answer fall through to the helper
    // base class.
    if (void* p = WeakRefInterface(id))
        return p;
    return HelperObject::GetInterface(id);
}

void PoseKit::GetClassName(WStr& s) { s = Text(583); }

WStr PoseKit::SubAnimName(int) { return WStr(Text(42)); }

void PoseKit::BeginEditParams(IObjParam* iop, ULONG flags, Animatable* prev)
{
    ip = iop;
    GetPoseKitDesc()->BeginEditParams(iop, this, flags, prev);
}

void PoseKit::EndEditParams(IObjParam* iop, ULONG flags, Animatable* next)
{
    // Without an open edit session there is nothing to end; ip is cleared below, so a second call
    // returns here.
    if (!ip)
        return;
    GetPoseKitDesc()->EndEditParams(iop, this, flags | 1, next);
    ip = nullptr;
}

// The constructor has already made a default block, which the remapped copy of this kit's block
// replaces. Poses are copied one by one because each kit deletes its own: sharing the pointers
// would free them twice. Empty slots stay empty, so indices match between the two kits.
RefTargetHandle PoseKit::Clone(RemapDir& remap)
{
    auto* clone = new PoseKit(FALSE);
    clone->ReplaceReference(0, remap.CloneRef(pblock));
    CloneWeakRefs(clone, remap);
    BaseClone(this, clone, remap);
    clone->poses.SetCount(poses.Count());
    for (int i = 0; i < poses.Count(); ++i)
        clone->poses[i] = poses[i] ? new Pose(*poses[i]) : nullptr;
    clone->NotifyPosesChanged();
    return clone;
}

bool PoseKit::IsActiveKit() { return GetActivePoseKit() == static_cast<Object*>(this); }

// ---------------------------------------------------------------- model routines

Pose* PoseKit::GetPose(int index)
{
    // Answers null for an index out of range, and a slot may itself be null, so callers have to
    // test the result before using it.
    if (index < 0 || index >= poses.Count())
        return nullptr;
    return poses[index];
}

// For changes to the list itself, such as a pose added, removed or reinserted. The manager
// rebuilds its tabs if it shows this kit, and dependents are notified in either case.
void PoseKit::NotifyPosesChanged()
{
    if (QPoseKitManagerDlg* dlg = ManagerOf(this))
        dlg->RefreshTabs();
    NotifyDependents(FOREVER, 0x100003, REFMSG_CHANGE, NOTIFY_ALL, TRUE);
}

// For a change within a slot: only the manager's property strip is refreshed, not its tabs. The
// index is unused, so a caller that changes two slots notifies twice with the same effect.
void PoseKit::NotifyPoseChanged(int)
{
    if (QPoseKitManagerDlg* dlg = ManagerOf(this))
        dlg->RefreshPropertyStrip();
    NotifyDependents(FOREVER, 0x200003, REFMSG_CHANGE, NOTIFY_ALL, TRUE);
}

// Frees the poses and empties the list without a notification or an undo record; a caller that
// needs either has to add it.
void PoseKit::DeleteAllPoses()
{
    for (Pose* p : poses)
        delete p;
    poses.ZeroCount();
}

WStr PoseKit::MakeUniquePoseName()
{
    wchar_t buf[32];
    // Takes the lowest free number, so gaps are filled again: with Pose001 and Pose003 present,
    // the answer is Pose002. Numbers are padded to three digits.
    for (int n = 1; n <= 1000; ++n) {
        std::swprintf(buf, 32, L"Pose%03d", n);
        const WStr candidate(buf);
        bool taken = false;
        for (Pose* p : poses)
            if (p && p->name == candidate) {
                taken = true;
                break;
            }
        if (!taken)
            return candidate;
    }
    return WStr(L"Pose1000");
}

// Takes ownership of the pose. The undo record stores no index, because undoing removes the last
// pose; the new one must therefore go at the end of the list.
void PoseKit::AppendPose(Pose* pose)
{
    theHold.Begin();
    if (theHold.Holding())
        theHold.Put(new AddPoseRestore(this));
    poses.Append(1, &pose);
    NotifyPosesChanged();
    theHold.Accept(Text(599));
}

// ---------------------------------------------------------------- IPoseKit

void PoseKit::OpenInManager()
{
    // A kit whose nodes are all out of the scene does not open: the manager would keep and show a node the scene no
    // longer holds.
    INode* node = FindSceneNodeOfObject(this);
    // A null node also leaves the holder null, so the single test below covers both cases.
    PoseKitHolder* holder = node ? GetPoseKitHolder() : nullptr;
    if (!holder)
        return;
    holder->AddPoseKit(node, true);
    ShowPoseKitManagerDlg();
}

void PoseKit::CloseInManager()
{
    PoseKitHolder* holder = GetPoseKitHolder();
    INode* node = FindFirstNodeOfObject(this);
    if (!holder || !node)
        return;
    holder->RemovePoseKit(node);
}

void PoseKit::CreatePose(Tab<INode*>)
{
    // The capture works on the current selection (the nodes given name the same selection when the manager calls).
    theHold.Begin();
    // The record is put in before the list changes. It owns nothing until an undo hands it the
    // pose.
    if (theHold.Holding())
        theHold.Put(new AddPoseRestore(this));
    auto* pose = new Pose;
    // The name is chosen before the pose joins the list, so the pose is not compared with itself.
    pose->name = MakeUniquePoseName();
    pose->color = Color(0.3921f, 0.3921f, 0.3921f);
    // A failed capture leaves the thumbnail empty and the pose is still created; CachePoseThumb
    // later skips such a pose.
    CapturePoseThumbnail(pose->thumbnail);
    Veltrik::CollectAnimation(pose->buffer, 0);
    poses.Append(1, &pose);
    NotifyPosesChanged();
    theHold.Accept(Text(599));
}

void PoseKit::CreatePoseFromSelection() { CreatePose(GetSelectedNodeTab()); }

// Removing the entry from the list does not free the pose. While an undo is being recorded the
// record takes ownership, so the pose survives for a later undo; otherwise it is freed here.
void PoseKit::DeletePose(int index)
{
    Pose* pose = GetPose(index);
    if (!pose)
        return;
    theHold.Begin();
    if (theHold.Holding())
        theHold.Put(new DeletePoseRestore(this, index, pose));
    else
        delete pose;
    poses.Delete(index, 1);
    NotifyPosesChanged();
    theHold.Accept(Text(598));
}

// At full weight the stored animation is simply applied. At any other weight the method records
// the local transforms, applies the pose in full, records them again and then writes the blend of
// the two. Everything happens within one hold, so a single undo reverts it.
void PoseKit::ApplyPose(int index, float weight, bool toSelection, bool toMirror)
{
    Pose* pose = GetPose(index);
    if (!pose)
        return;
    DWORD flags = Veltrik::kAnimByNameOnly;
    // Without to_selection the pose reaches all its nodes and whole rigs; with it, neither flag is
    // set.
    if (!toSelection)
        flags |= Veltrik::kAnimAllNodes | Veltrik::kAnimWholeRigs;
    if (toMirror)
        flags |= Veltrik::kAnimMirror;
    theHold.Begin();
    // The tolerance keeps a weight that differs from 1 only by rounding on the direct path, which
    // needs no blending.
    const bool partial = std::fabs(weight - 1.0f) > 1e-6f;
    if (!partial) {
        Veltrik::ApplyAnimation(pose->buffer, flags, FALSE, std::wstring());
    } else {
        // The node transforms blend between the scene's and the pose's by the weight (0 keeps the scene, 1 is the
        // pose, beyond extrapolates); the pose's other tracks are applied as they are.
        const TimeValue t = Now();
        INodeTab nodes;
        Veltrik::GetNodesInData(pose->buffer, nodes, flags & ~Veltrik::kAnimMirror);
        std::vector<INode*> order(nodes.begin(), nodes.end());
        // Nodes the lookup could not supply are dropped, since the loops below dereference every
        // entry.
        order.erase(std::remove(order.begin(), order.end(), nullptr), order.end());
        // Parents have to come before their children, because the final loop multiplies by the
        // parent's transform and needs it already blended. Nodes of equal depth keep their order.
        std::stable_sort(order.begin(), order.end(), [](INode* a, INode* b) { return Depth(a) < Depth(b); });
        std::vector<Matrix3> before;
        // Read before the pose is applied, as the scene's own transforms are gone afterwards. They
        // are local, so a parent's movement is not counted again in its children.
        for (INode* n : order)
            before.push_back(LocalTM(n, t));
        Veltrik::ApplyAnimation(pose->buffer, flags, FALSE, std::wstring());
        std::vector<Matrix3> after;
        for (INode* n : order)
            after.push_back(LocalTM(n, t));
        // Blends in parent space: a local x of 0 before and 8 after gives 2 at weight 0.25. The
        // result is then carried into world space with the parent's current transform, which this
        // loop has already set if the parent is part of the pose.
        for (size_t i = 0; i < order.size(); ++i) {
            INode* parent = order[i]->GetParentNode();
            Matrix3 m = Blend(before[i], after[i], weight);
            if (parent && !parent->IsRootNode())
                m = m * parent->GetNodeTM(t);
            order[i]->SetNodeTM(t, m);
        }
    }
    theHold.Accept(Text(581));
}

// Captures the scene again into an existing pose, keeping its name and color. The record copies
// the old buffer when it is made, so it has to be put in before CollectAnimation overwrites that
// buffer.
void PoseKit::UpdatePose(int index)
{
    Pose* pose = GetPose(index);
    if (!pose)
        return;
    theHold.Begin();
    if (theHold.Holding())
        theHold.Put(new PoseBufferRestore(this, index));
    Veltrik::CollectAnimation(pose->buffer, 0);
    // Opens a hold of its own inside this one and adds the thumbnail's record, so the old image
    // can be restored along with the old buffer.
    UpdatePoseThumbnail(index);
    NotifyPoseChanged(index);
    theHold.Accept(Text(597));
}

Tab<INode*> PoseKit::GetPoseNodes(int index)
{
    INodeTab nodes;
    // An index without a pose gives an empty tab.
    if (Pose* pose = GetPose(index))
        Veltrik::GetNodesInData(pose->buffer, nodes, Veltrik::kAnimAllNodes | Veltrik::kAnimByNameOnly);
    return nodes;
}

WStr PoseKit::GetPoseName(int index)
{
    Pose* pose = GetPose(index);
    return pose ? pose->name : WStr();
}

void PoseKit::SetPoseName(int index, const WStr& name)
{
    Pose* pose = GetPose(index);
    if (!pose)
        return;
    theHold.Begin();
    // The record reads the current name in its constructor, so it must be made before the
    // assignment.
    if (theHold.Holding())
        theHold.Put(new PoseNameRestore(this, index));
    pose->name = name;
    NotifyPoseChanged(index);
    theHold.Accept(Text(592));
}

Color PoseKit::GetPoseColor(int index)
{
    // An index without a pose answers black.
    Pose* pose = GetPose(index);
    return pose ? pose->color : Color(0.0f, 0.0f, 0.0f);
}

void PoseKit::SetPoseColor(int index, Color color, bool colorManagement)
{
    Pose* pose = GetPose(index);
    if (!pose)
        return;
    theHold.Begin();
    if (theHold.Holding())
        theHold.Put(new PoseColorRestore(this, index));
    Interface* core = GetCOREInterface();
    IGammaMgr* gamma = core ? core->GetGammaManager() : nullptr;
    // The display gamma is applied only on request and only while gamma is enabled; otherwise the
    // color is stored as given. The converted value is what the pose keeps, so GetPoseColor
    // answers that one.
    if (colorManagement && gamma && gamma->IsEnabled()) {
        Point3 out;
        ApplyGammaToColor(out, Point3(color), gamma->GetDisplayGamma());
        color = Color(out);
    }
    pose->color = color;
    NotifyPoseChanged(index);
    theHold.Accept(Text(593));
}

void PoseKit::UpdatePoseThumbnail(int index)
{
    Pose* pose = GetPose(index);
    if (!pose)
        return;
    theHold.Begin();
    if (theHold.Holding())
        theHold.Put(new PoseThumbnailRestore(this, index));
    // The capture writes its output only on success, so a failure leaves the previous thumbnail in
    // place.
    CapturePoseThumbnail(pose->thumbnail);
    NotifyPoseChanged(index);
    theHold.Accept(Text(594));
}

void PoseKit::CachePoseThumb(int index)
{
    Pose* pose = GetPose(index);
    std::wstring path;
    // An empty thumbnail is not written, so whatever file is already at that path stays.
    if (!pose || !GetPoseThumbCachePath(path) || pose->thumbnail.empty())
        return;
    WriteFileBytes(pose->thumbnail, path);
}

// Swaps the pose with the one before it; the first pose has none, so index 0 does nothing.
// Selection follows the pose: moving 3 up selects 2.
void PoseKit::MovePoseUp(int index)
{
    if (index < 1 || index >= poses.Count() || !poses[index])
        return;
    theHold.Begin();
    if (theHold.Holding())
        theHold.Put(new MovePoseRestore(this, index, 1));
    SwapPoses(this, index, index - 1);
    SelectOnlyInView(this, index - 1);
    theHold.Accept(Text(711));
}

void PoseKit::MovePoseDown(int index)
{
    // The last pose has no successor, so it is refused: with 4 poses, index 3 does nothing while 2
    // moves to 3.
    if (index < 0 || index >= poses.Count() - 1 || !poses[index])
        return;
    theHold.Begin();
    if (theHold.Holding())
        theHold.Put(new MovePoseRestore(this, index, 0));
    SwapPoses(this, index, index + 1);
    SelectOnlyInView(this, index + 1);
    theHold.Accept(Text(711));
}

// ================================================================ helpers

PoseKit* AsPoseKit(Animatable* object)
{
    // Both ids are checked before the downcast, which does no check of its own. The cast goes
    // through Object because the pointer arrives as an Animatable.
    if (!object || object->SuperClassID() != HELPER_CLASS_ID || object->ClassID() != POSEKIT_CLASS_ID)
        return nullptr;
    return static_cast<PoseKit*>(static_cast<Object*>(object));
}

PoseKit* NodePoseKit(INode* node) { return node ? AsPoseKit(GetNodeBaseObject(node)) : nullptr; }

// Redraws and grabs the active viewport, scales it so that the shorter side is 90 pixels, cuts the
// middle 90 by 90 square and encodes it as PNG. Each failure returns false before out is touched.
bool CapturePoseThumbnail(std::vector<BYTE>& out)
{
    // The active viewport shows the scene as it is now (the host stand-in draws it only when asked).
    if (Interface* core = GetCOREInterface()) {
        ViewExp& vpt = core->GetActiveViewExp();
        if (vpt.IsAlive() && vpt.getGW()) {
            const TimeValue t = core->GetTime();
            RedrawViewport(vpt, [t](ViewExp& v) { OrvaneSDK::DisplayScene(v, t); });
        }
    }
    HelperBitmapInfo info;
    QImage capture;
    if (!GetViewportDIB(info, capture, false) || capture.isNull())
        return false;
    const int w = capture.width();
    const int h = capture.height();
    const int m = std::min(w, h);
    if (m <= 0)
        return false;
    // Scales both sides by 90 / shorter side: 1920 x 1080 gives 160 x 90. The lower limit of 90
    // guarantees that the crop below never reads outside the scaled image.
    const int sw = std::max(90, w * 90 / m);
    const int sh = std::max(90, h * 90 / m);
    const QImage scaled = capture.scaled(sw, sh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Only the longer side is cropped, equally at both ends: a 160 x 90 image starts at column 35
    // and row 0.
    const int left = sw > sh ? (sw - 90) / 2 : 0;
    const int top = sw > sh ? 0 : (sh - 90) / 2;
    QImage thumb(90, 90, QImage::Format_RGB888);
    for (int y = 0; y < 90; ++y) {
        uchar* row = thumb.scanLine(y);
        for (int x = 0; x < 90; ++x) {
            // The channels have 16 bits; the high byte is kept, so 65535 becomes 255. Each pixel
            // is written as three bytes in the red, green, blue order of Format_RGB888.
            const QRgba64 c = scaled.pixelColor(left + x, top + y).rgba64();
            row[3 * x + 0] = static_cast<uchar>(c.red() >> 8);
            row[3 * x + 1] = static_cast<uchar>(c.green() >> 8);
            row[3 * x + 2] = static_cast<uchar>(c.blue() >> 8);
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !thumb.save(&buffer, "PNG") || png.isEmpty())
        return false;
    out.assign(png.begin(), png.end());
    return true;
}

bool GetPoseThumbCachePath(std::wstring& path)
{
    Interface* core = GetCOREInterface();
    const MCHAR* dir = core ? core->GetDir(APP_TEMP_DIR) : nullptr;
    // The path is left unset when there is no existing temporary directory, so callers must check
    // the answer before using it.
    if (!dir || !*dir || !DirectoryExists(dir))
        return false;
    // The thumbnail keeps the name scripts look for; its bytes are PNG, which image readers recognise by content.
    path = std::wstring(dir) + L"/Pose.jpg";
    return true;
}

Tab<INode*> GetSelectedNodeTab()
{
    INodeTab nodes;
    if (Interface* core = GetCOREInterface())
        core->GetSelNodeTab(nodes);
    return nodes;
}

// ================================================================ restore records

namespace {
// Estimates the bytes a pose holds for the undo system's accounting, at two per character of the
// name: "Pose001" counts 14, plus the sizes of the thumbnail and the buffer.
int PoseSize(const Pose* p)
{
    return p ? 2 * static_cast<int>(p->name.Length()) + static_cast<int>(p->thumbnail.size() + p->buffer.size()) : 0;
}
}  // namespace

AddPoseRestore::AddPoseRestore(PoseKit* k) : kit(k) { KeepAlive(k); }

// Takes the last pose, which is the added one as long as later changes have been undone first. The
// record now owns it and frees it if no redo follows.
void AddPoseRestore::Restore(int)
{
    if (kit->poses.Count() == 0)
        return;
    const int last = kit->poses.Count() - 1;
    pose.reset(kit->poses[last]);
    kit->poses.Delete(last, 1);
    kit->NotifyPosesChanged();
}

void AddPoseRestore::Redo()
{
    if (!pose)
        return;
    // Ownership goes back to the kit, so the record must let go or the pose would be freed twice.
    Pose* p = pose.release();
    kit->poses.Append(1, &p);
    kit->NotifyPosesChanged();
}

// The pose counts only while the record owns it, that is, between an undo and a redo.
int AddPoseRestore::Size() { return pose ? 84 + PoseSize(pose.get()) : 16; }

DeletePoseRestore::DeletePoseRestore(PoseKit* k, int i, Pose* p) : kit(k), index(i), pose(p) { KeepAlive(k); }

void DeletePoseRestore::Restore(int)
{
    // An index equal to the count is allowed, as it puts back a pose that was last in the list:
    // index 2 with 2 poses left appends it.
    if (!pose || index > kit->poses.Count())
        return;
    Pose* p = pose.release();
    kit->poses.Insert(index, 1, &p);
    kit->NotifyPosesChanged();
}

void DeletePoseRestore::Redo()
{
    // A record that still owns its pose has not been undone, so there is nothing to take out
    // again.
    if (pose || index >= kit->poses.Count())
        return;
    pose.reset(kit->poses[index]);
    kit->poses.Delete(index, 1);
    kit->NotifyPosesChanged();
}

int DeletePoseRestore::Size() { return pose ? 88 + PoseSize(pose.get()) : 20; }

MovePoseRestore::MovePoseRestore(PoseKit* k, int i, int u) : kit(k), index(i), up(u) { KeepAlive(k); }

void MovePoseRestore::Restore(int)
{
    // The index is the place the pose had before the move: index 3 moved up pairs with 2, moved
    // down with 4. Undo and redo make the same swap and differ only in the slot selected
    // afterwards.
    const int other = up ? index - 1 : index + 1;
    if (!kit->GetPose(index) || !kit->GetPose(other))
        return;
    SwapPoses(kit, index, other);
    SelectOnlyInView(kit, index);
}

void MovePoseRestore::Redo()
{
    const int other = up ? index - 1 : index + 1;
    if (!kit->GetPose(index) || !kit->GetPose(other))
        return;
    SwapPoses(kit, index, other);
    SelectOnlyInView(kit, other);
}

// Copies the thumbnail or the buffer as it is now, so the record has to be made before the data
// changes.
PoseBytesRestore::PoseBytesRestore(PoseKit* k, int i, bool thumb) : kit(k), index(i), thumbnail(thumb)
{
    KeepAlive(k);
    if (Pose* p = kit->GetPose(index))
        bytes = thumbnail ? p->thumbnail : p->buffer;
}

// Exchanges the stored bytes with the pose's, after which the record holds the other version. The
// same step thus works in both directions, without a second copy of data that may be large.
void PoseBytesRestore::Swap()
{
    Pose* p = kit->GetPose(index);
    if (!p)
        return;
    (thumbnail ? p->thumbnail : p->buffer).swap(bytes);
    kit->NotifyPoseChanged(index);
}

PoseColorRestore::PoseColorRestore(PoseKit* k, int i) : kit(k), index(i)
{
    KeepAlive(k);
    // Both values start as the current color, so after is defined even before the first undo fills
    // it.
    if (Pose* p = kit->GetPose(index))
        before = after = p->color;
}

void PoseColorRestore::Restore(int)
{
    if (Pose* p = kit->GetPose(index)) {
        // The new color was not known when the record was made, so it is picked up here for Redo
        // before the old one overwrites it.
        after = p->color;
        p->color = before;
    }
    kit->NotifyPoseChanged(index);
}

void PoseColorRestore::Redo()
{
    if (Pose* p = kit->GetPose(index))
        p->color = after;
    kit->NotifyPoseChanged(index);
}

PoseNameRestore::PoseNameRestore(PoseKit* k, int i) : kit(k), index(i)
{
    KeepAlive(k);
    if (Pose* p = kit->GetPose(index))
        before = after = p->name;
}

void PoseNameRestore::Restore(int)
{
    if (Pose* p = kit->GetPose(index)) {
        // Saves the name being undone first; Redo has no other source for it.
        after = p->name;
        p->name = before;
    }
    kit->NotifyPoseChanged(index);
}

void PoseNameRestore::Redo()
{
    if (Pose* p = kit->GetPose(index))
        p->name = after;
    kit->NotifyPoseChanged(index);
}
