// IKChainControl: the base of the IK chain controllers (IKFKChain, CurveIKChain). Reference 0 and sub-animatable 0
// are the chain's parameter block, its only block; the chain holds its nodes weakly (WeakRefOwner) and answers the
// lock interface and its script interface Iface (id kIfaceId). Copy takes over the lock only. A chain adds its
// class ids, rollups, saved data and evaluation.
#pragma once

#include "extra/weakrefowner.h"
#include "nodehelpers.h"

#include <orvane/control.h>
#include <orvane/fpublish.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

template <class Iface, const Interface_ID& kIfaceId>
class IKChainControl : public Control, public Iface, public ILockedTrackImp, public WeakRefOwner {
public:
    IParamBlock2* pblock = nullptr;

    // ---- Animatable
    void DeleteThis() override { delete this; }
    void* GetInterface(ULONG id) override
    {
        if (id == I_LOCKED)
            return static_cast<ILockedTrackImp*>(this);
        if (void* w = WeakRefInterface(id))
            return w;
        return Control::GetInterface(id);
    }
    BaseInterface* GetInterface(Interface_ID id) override
    {
        if (id == kIfaceId)
            return static_cast<FPMixinInterface*>(this);
        if (BaseInterface* b = FPMixinInterface::GetInterface(id))
            return b;
        return Control::GetInterface(id);
    }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
    int SubNumToRefNum(int subNum) override { return subNum; }
    BOOL CanCopyAnim() override { return FALSE; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return pblock && pblock->ID() == id ? pblock : nullptr; }

    // ---- references
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle rtarg) override
    {
        if (i == 0)
            pblock = dynamic_cast<IParamBlock2*>(rtarg);
    }

    // True while the node whose transform controller this chain is stands out of the scene (deleted, or its
    // creation undone, and kept by the undo list). Such a chain takes no new elements from scripts or rollouts: the
    // controls it would hand out would tie nodes of the scene to a node the scene no longer holds. A chain that no
    // node holds yet is not out of the scene.
    bool NodeOutOfScene()
    {
        INode* node = FindNodeOfTMController(this);
        return node && !node->IsInScene();
    }

    // ---- Control
    void Copy(Control* from) override
    {
        if (ILockedTrack* lt = GetLockedTrackInterface(from))
            mLocked = lt->GetLocked();
    }
};
