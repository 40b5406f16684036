// TabHolderTrack: the track class under a tabbed manager's scene-wide holder (pose kits, UI panels). It holds one
// parameter block (reference 0, its only block, no sub-animatables; anything else given there is not taken, and a
// scene file that links anything but the holder's own block there is refused), has no value of its own (GetValue
// and SetValue do nothing) and answers the lock interface. A holder adds its tab operations and its class ids, and says how it
// behaves as a track (keyable, replaceable ...).
// ActiveTabChanged tells a holder's NotifyRefChanged whether the manager's tabs need a refresh.
#pragma once

#include <orvane/control.h>
#include <orvane/hold.h>
#include <orvane/paramblock.h>

#include <functional>

namespace Veltrik {

class TabHolderTrack : public Control, public ILockedTrackImp {
public:
    IParamBlock2* pblock = nullptr;
    // An undo or redo under way changed the block: its end settles the active index (NodeTabHolder::SettleActive).
    bool changedInStep = false;

    // ---- Animatable
    void DeleteThis() override { delete this; }
    void* GetInterface(ULONG id) override
    {
        if (id == I_LOCKED)
            return static_cast<ILockedTrackImp*>(this);
        return Control::GetInterface(id);
    }
    void BeginEditParams(IObjParam*, ULONG, Animatable*) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable*) override {}
    int NumSubs() override { return 0; }
    Animatable* SubAnim(int) override { return nullptr; }
    WStr SubAnimName(int) override { return WStr(); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle rtarg) override { pblock = dynamic_cast<IParamBlock2*>(rtarg); }

    // ---- Control: no value
    void Copy(Control*) override {}
    void GetValue(TimeValue, void*, Interval&, GetSetMethod = CTRL_ABSOLUTE) override {}
    void SetValue(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}

protected:
    // Gives clone (a fresh holder made without a block) a copy of this one's block and the base clone data.
    RefTargetHandle CloneInto(TabHolderTrack* clone, RemapDir& remap)
    {
        clone->ReplaceReference(0, remap.CloneRef(pblock));
        BaseClone(this, clone, remap);
        return clone;
    }
    // For NotifyRefChanged: true when the notice from hTarget changed what the manager shows: the active index, a
    // name in the tab, or the tab's structure or an entry such that the active entry is no longer the one the manager
    // shows (activeDiffers is asked about the active entry's node). A notice from the block during an undo or redo also
    // sets changedInStep.
    bool ActiveTabChanged(RefTargetHandle hTarget, RefMessage message, ParamID tab, ParamID active,
                          const std::function<bool(INode*)>& activeDiffers)
    {
        if (!pblock || hTarget != pblock)
            return false;
        if (theHold.RestoreOrRedoing())
            changedInStep = true;
        int tabIndex = -1;
        const ParamID id = pblock->LastNotifyParamID(tabIndex);
        if (id == active && message == REFMSG_CHANGE)
            return true;
        if (id == tab && message == REFMSG_NODE_NAMECHANGE)
            return true;
        // An entry written in place (a script setting the whole table) changes what the active index names as a
        // change of the structure does.
        if (id == tab && (message == REFMSG_SUBANIM_STRUCTURE_CHANGED || message == REFMSG_CHANGE)) {
            const int a = pblock->GetInt(active, 0);
            return a >= 0 && a < pblock->Count(tab) && activeDiffers(pblock->GetINode(tab, 0, a));
        }
        return false;
    }
};

}  // namespace Veltrik
