// PoseKitHolder: descriptor, block, the accessor that keeps the active tab valid, finding or making the scene's
// holder, and the OpenPoseManager primitive.
#include "poses/posekitholder.h"

#include "extra/nodetabholder.h"
#include "keyhelpers.h"
#include "nodehelpers.h"
#include "poses/posekit.h"
#include "poses/posekitmanager.h"
#include "registry.h"
#include "stringtable.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramtables.h>
#include <orvane/scriptbridge.h>
#include <orvane/trackview.h>

namespace {

// Keeps the list of open pose kits in a parameter block and the manager window in step with it.
// Edits go through the NodeTabHolder helpers on pblock; when the list changes, the block's
// accessor corrects the active index, and reference messages that affect the active kit reach
// NotifyRefChanged, which has the manager rebuild its tabs. The descriptor, the block and the
// script primitive are set up during static initialisation, before a holder exists; the holder
// itself is found or made on request by GetPoseKitHolder.
const MCHAR* Text(UINT id)
{
    const MCHAR* s = GetString(id);
    return s ? s : L"";
}

class PoseKitHolderClassDesc : public Veltrik::RegistryClassDesc {
public:
    PoseKitHolderClassDesc() : RegistryClassDesc(36) {}
    Animatable* Create(BOOL loading) override { return new PoseKitHolder(loading); }
};

void RefreshManagerTabs()
{
    // With no manager window there is nothing to update: the window reads the holder afresh when
    // it is built and each time it is shown.
    if (QPoseKitManagerDlg* dlg = GetPoseKitManagerDlg())
        dlg->RefreshTabs();
}

// Keeps "active" on an open tab when the list of open kits changes.
class PoseKitHolderAccessor : public PBAccessor {
public:
    void TabChanged(tab_changes change, Tab<PB2Value>*, ReferenceMaker* owner, ParamID id, int tabIndex,
                    int) override
    {
        if (id != pkh_pose_kits || !owner)
            return;
        // The cast holds because this accessor is attached only to holderPB, whose blocks belong
        // to PoseKitHolder objects.
        Veltrik::NodeTabHolder::KeepActive(static_cast<PoseKitHolder*>(owner)->pblock, pkh_pose_kits, pkh_active,
                                           change, tabIndex);
    }
};

PoseKitHolderAccessor theHolderAccessor;

}  // namespace

ClassDesc2* GetPoseKitHolderDesc()
{
    // Built on the first call, so holderPB and kitsListedOnce can use the descriptor while the
    // namespace-scope objects are still being initialised.
    static PoseKitHolderClassDesc desc;
    return &desc;
}

namespace {

ParamBlockDesc2 holderPB(
    PBBuilder(0, L"params", 0, GetPoseKitHolderDesc(), P_AUTO_CONSTRUCT)
        .RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Param(pkh_pose_kits, L"pose_kits", TYPE_INODE_TAB, P_VARIABLE_SIZE, 587)
            .TabSizeVariable(0).Accessor(&theHolderAccessor)
        .Param(pkh_active, L"active", TYPE_INDEX, 0, 586).Default(0));

// The holder adds a pose kit it lists already no second time: an undo or redo does not list it twice either.
const bool kitsListedOnce = (OrvaneSDK::ListNodesOnce(GetPoseKitHolderDesc(), 0, pkh_pose_kits), true);

const bool primitiveRegistered = [] {
    OrvaneSDK::ScriptBridge::RegisterPrimitive(
        L"OpenPoseManager", [](OrvaneSDK::Script::Engine&, OrvaneSDK::Script::Args& args) {
            args.CheckCount(L"OpenPoseManager", 0);
            ShowPoseKitManagerDlg();
            return OrvaneSDK::Script::Value::Bool(true);
        });
    return true;
}();

}  // namespace

// ================================================================ the holder

PoseKitHolder::PoseKitHolder(BOOL loading)
{
    Veltrik::NodeTabHolder::SettleActiveAfterSteps(L"PoseManager", POSEKITHOLDER_CLASS_ID, pkh_pose_kits, pkh_active);
    // A holder being loaded gets no block here, so pblock may still be null; the readers below
    // test for that.
    if (!loading)
        GetPoseKitHolderDesc()->MakeAutoParamBlocks(this);
}

void PoseKitHolder::GetClassName(WStr& s) { s = Text(584); }

RefTargetHandle PoseKitHolder::Clone(RemapDir& remap) { return CloneInto(new PoseKitHolder(FALSE), remap); }

RefResult PoseKitHolder::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL)
{
    // The manager shows the active kit's node and its kit object: either changing needs a refresh.
    const bool refresh = ActiveTabChanged(hTarget, message, pkh_pose_kits, pkh_active, [](INode* node) {
        // Compares with the globals that RefreshTabs sets through SetActivePoseKit, not with the
        // previous tab index. Once the manager already shows this node and its kit object, the
        // test is false and no second rebuild follows.
        return node != GetActivePoseKitNode() || GetNodeBaseObject(node) != GetActivePoseKit();
    });
    if (refresh)
        RefreshManagerTabs();
    return REF_SUCCEED;
}

int PoseKitHolder::NumPoseKits() { return pblock ? pblock->Count(pkh_pose_kits) : 0; }

INode* PoseKitHolder::GetPoseKitNode(int i)
{
    // Null stands for a missing block or an index out of range; RefreshTabs also allows for a null
    // entry within the range.
    return pblock && i >= 0 && i < pblock->Count(pkh_pose_kits) ? pblock->GetINode(pkh_pose_kits, 0, i) : nullptr;
}

int PoseKitHolder::GetActive() { return pblock ? pblock->GetInt(pkh_active, 0) : -1; }

void PoseKitHolder::AddPoseKit(INode* node, bool makeActive)
{
    Veltrik::NodeTabHolder::Add(pblock, pkh_pose_kits, pkh_active, node, makeActive, Text(585));
}

void PoseKitHolder::RemovePoseKit(INode* node)
{
    Veltrik::NodeTabHolder::Remove(pblock, pkh_pose_kits, node, Text(585));
}

void PoseKitHolder::RemoveAllPoseKits() { Veltrik::NodeTabHolder::RemoveAll(pblock, pkh_pose_kits, Text(585)); }

PoseKitHolder* GetPoseKitHolder()
{
    return static_cast<PoseKitHolder*>(Veltrik::NodeTabHolder::FindOrMake(
        L"PoseManager", POSEKITHOLDER_CLASS_ID, POSEKITHOLDER_CLASS_ID, [] { return new PoseKitHolder(FALSE); }));
}

// Hands out the same holder as a plain ReferenceTarget for callers that don't know its class; like
// GetPoseKitHolder, it makes one when the scene has none.
ReferenceTarget* Veltrik::ScenePoseKitHolder() { return GetPoseKitHolder(); }
