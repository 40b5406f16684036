// UIPicker: descriptor, block, the key mark and how the picker follows the selection of its nodes.
#include "uipanel/uinodecontrols.h"

#include "keyhelpers.h"
#include "registry.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/notify.h>
#include <orvane/ref.h>

#include <algorithm>
#include <vector>

namespace {

class UIPickerClassDesc : public Veltrik::RegistryClassDesc {
public:
    UIPickerClassDesc() : RegistryClassDesc(19) {}
    Animatable* Create(BOOL loading) override { return new UIPicker(loading); }
};

PickerHasKeyAccessor thePickerHasKeyAccessor;

// The nodes the host is deleting, each from its NOTIFY_SCENE_PRE_DELETED_NODE to its NOTIFY_SCENE_POST_DELETED_NODE
// (also when an undo or redo takes a node out: the host ends that as a deletion once the step has finished). A
// node's deselection is part of its deletion, and the selection messages it causes reach pickers through other
// nodes too (a node constrained to it): while any node is leaving, no selection message is a change of the selection
// a picker follows. Compared, never read.
std::vector<const INode*>& NodesLeaving()
{
    static auto* nodes = new std::vector<const INode*>();
    return *nodes;
}

void NodeLeaving(void*, NotifyInfo* info)
{
    if (!info)
        return;
    const auto* node = static_cast<const INode*>(info->callParam);
    auto& leaving = NodesLeaving();
    // Every mark of the node goes at its end: a listener that deleted the node within its own start sent an end.
    leaving.erase(std::remove(leaving.begin(), leaving.end(), node), leaving.end());
    if (info->intcode == NOTIFY_SCENE_PRE_DELETED_NODE)
        leaving.push_back(node);
}

void WatchDeletionsOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterNotification(NodeLeaving, nullptr, NOTIFY_SCENE_PRE_DELETED_NODE);
    RegisterNotification(NodeLeaving, nullptr, NOTIFY_SCENE_POST_DELETED_NODE);
}

}  // namespace

Veltrik::HolderValidator* GetNodeControlValidator()
{
    static Veltrik::HolderValidator v(L"the panel's node", nullptr, Veltrik::HolderValidator::Clearing::Taken);
    return &v;
}

ClassDesc2* GetUIPickerDesc()
{
    static UIPickerClassDesc desc;
    return &desc;
}

namespace {

ParamBlockDesc2 pickerPB(
    UIControlBlock(GetUIPickerDesc(), L"", Point2(15.0f, 15.0f), Color(0.1f, 0.5f, 0.5f))
        .Param(uic_type, L"type", TYPE_INDEX, 0, 266).Default(0)
        .Param(uic_nodes, L"nodes", TYPE_INODE_TAB, P_VARIABLE_SIZE | P_NO_REF, 580)
            .TabSizeVariable(0).Accessor(GetWeakRefOwnerAccessor()).Validator(GetNodeControlValidator())
        .Param(uic_ui_controls, L"ui_controls", TYPE_REFTARG_TAB, P_VARIABLE_SIZE, 667).TabSizeVariable(0)
        .Param(uic_has_key, L"", TYPE_BOOL, P_TRANSIENT | P_READ_ONLY, 0).Accessor(&thePickerHasKeyAccessor));

}  // namespace

UIPicker::UIPicker(BOOL loading)
{
    WatchDeletionsOnce();
    Init(loading);
}

ClassDesc2* UIPicker::Desc() { return GetUIPickerDesc(); }

void* UIPicker::GetInterface(ULONG id)
{
    if (void* p = WeakRefInterface(id))
        return p;
    return UIControl::GetInterface(id);
}

void UIPicker::CloneExtra(UIControl* clone, RemapDir& remap)
{
    CloneWeakRefs(static_cast<UIPicker*>(clone), remap);
}

namespace {

// Pickers whose key mark is stale, looked at once the messages in progress are delivered.
std::vector<UIPicker*>& StalePickers()
{
    static auto* pickers = new std::vector<UIPicker*>();
    return *pickers;
}

// How many PickerKeyLooksHeld live.
int& KeyLooksHeld()
{
    static int held = 0;
    return held;
}

void UpdateStalePickers()
{
    auto& stale = StalePickers();
    // A picker's report may change other nodes and mark further pickers stale: they are taken in turn.
    while (!stale.empty()) {
        UIPicker* picker = stale.front();
        stale.erase(stale.begin());
        picker->hasKeyStale = false;
        picker->UpdateHasKey();
    }
}

}  // namespace

UIPicker::~UIPicker()
{
    if (hasKeyStale) {
        auto& stale = StalePickers();
        stale.erase(std::remove(stale.begin(), stale.end(), this), stale.end());
    }
}

void UIPicker::UpdateHasKeyLater()
{
    if (hasKeyStale)
        return;
    hasKeyStale = true;
    auto& stale = StalePickers();
    stale.push_back(this);
    if (stale.size() == 1 && KeyLooksHeld() == 0)
        OrvaneSDK::RunAfterNotifications(UpdateStalePickers);
}

PickerKeyLooksHeld::PickerKeyLooksHeld() { ++KeyLooksHeld(); }

PickerKeyLooksHeld::~PickerKeyLooksHeld()
{
    if (--KeyLooksHeld() == 0 && !StalePickers().empty())
        OrvaneSDK::RunAfterNotifications(UpdateStalePickers);
}

void UIPicker::UpdateHasKey()
{
    if (!pblock)
        return;
    const int before = hasKeyCache;
    Interface* core = GetCOREInterface();
    pblock->GetInt(uic_has_key, core ? core->GetTime() : 0);
    if ((before != 0) != (hasKeyCache != 0))
        NotifyDependents(FOREVER, static_cast<PartID>(uic_has_key), REFMSG_UICONTROL_CHANGED, NOTIFY_ALL, TRUE);
}

void UIPicker::WriteSelected(bool state)
{
    if (!pblock || (pblock->GetInt(uic_selected, 0) != 0) == state)
        return;
    OrvaneSDK::HoldSuspend suspend;
    mirroringEnabled = 0;
    pblock->SetValue(uic_selected, 0, state ? 1 : 0);
    mirroringEnabled = 1;
}

void UIPicker::FollowSelection()
{
    if (GetUIPanelTransforming() || !NodesLeaving().empty())
        return;
    const int n = pblock->Count(uic_nodes);
    bool allSelected = n > 0;
    for (int i = 0; i < n && allSelected; ++i) {
        INode* node = pblock->GetINode(uic_nodes, 0, i);
        // An empty entry, or a node deleted (in the undo history or not), is passed over.
        if (node && !node->TestAFlag(A_IS_DELETED) && !node->Selected())
            allSelected = false;
    }
    WriteSelected(allSelected);
}

RefResult UIPicker::OnNodeMessage(const Interval&, RefTargetHandle target, PartID&, RefMessage message, bool)
{
    if (!pblock || !mirroringEnabled)
        return REF_SUCCEED;
    switch (message) {
    case REFMSG_CHANGE:
        if (!refreshSuspended)
            UpdateHasKeyLater();
        break;
    case REFMSG_MOUSE_CYCLE_STARTED:
        refreshSuspended = 1;
        break;
    case REFMSG_MOUSE_CYCLE_COMPLETED:
        refreshSuspended = 0;
        UpdateHasKey();
        break;
    case REFMSG_TARGET_SELECTIONCHANGE:
    case REFMSG_UIPANEL_RESELECT:
        FollowSelection();
        break;
    default:
        break;
    }
    return REF_SUCCEED;
}

void PickerHasKeyAccessor::Get(PB2Value& v, ReferenceMaker* owner, ParamID, int, TimeValue t, Interval&)
{
    if (!owner)
        return;
    UIPicker* picker = nullptr;
    IParamBlock2* pb = nullptr;
    auto* anim = static_cast<Animatable*>(owner);
    if (anim->ClassID() == UIPICKER_CLASS_ID && anim->SuperClassID() == REF_TARGET_CLASS_ID) {
        picker = static_cast<UIPicker*>(owner);
        pb = picker->pblock;
    } else if (anim->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID) {
        pb = static_cast<IParamBlock2*>(owner);
        if (auto* o = static_cast<Animatable*>(pb->GetOwner());
            o && o->ClassID() == UIPICKER_CLASS_ID && o->SuperClassID() == REF_TARGET_CLASS_ID)
            picker = static_cast<UIPicker*>(pb->GetOwner());
    } else {
        return;
    }
    bool keyed = false;
    if (pb && pb->Count(uic_nodes) > 0)
        if (INode* node = pb->GetINode(uic_nodes, 0, 0))
            keyed = IsKeyAtTimeRecursive(node, t);
    v.i = keyed ? TRUE : FALSE;
    if (picker)
        picker->hasKeyCache = v.i;
}
