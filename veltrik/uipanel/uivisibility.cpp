// UIVisibility: descriptor, block, hiding and showing its nodes with undo, and following their hidden flags.
#include "uipanel/uinodecontrols.h"

#include "keyhelpers.h"
#include "registry.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

namespace {

class UIVisibilityClassDesc : public Veltrik::RegistryClassDesc {
public:
    UIVisibilityClassDesc() : RegistryClassDesc(20) {}
    Animatable* Create(BOOL loading) override { return new UIVisibility(loading); }
};

UIVisibilityAccessor theVisibilityAccessor;

}  // namespace

ClassDesc2* GetUIVisibilityDesc()
{
    static UIVisibilityClassDesc desc;
    return &desc;
}

namespace {

// A state of true means the nodes are shown, so the accessor turns a written 0 into hiding. The
// state carries no P_ANIMATABLE flag and holds one value for all times.
ParamBlockDesc2 visibilityPB(
    UIControlBlock(GetUIVisibilityDesc(), L"Visibility", Point2(22.0f, 18.0f), Color(0.392f, 0.392f, 0.392f))
        .Param(uic_state, L"state", TYPE_BOOL, 0, 264).Default(true).Accessor(&theVisibilityAccessor)
        .Param(uic_nodes, L"nodes", TYPE_INODE_TAB, P_VARIABLE_SIZE | P_NO_REF, 580)
            .TabSizeVariable(0).Accessor(GetWeakRefOwnerAccessor()).Validator(GetNodeControlValidator()));

}  // namespace

UIVisibility::UIVisibility(BOOL loading) { Init(loading); }

ClassDesc2* UIVisibility::Desc() { return GetUIVisibilityDesc(); }

void* UIVisibility::GetInterface(ULONG id)
{
    if (void* p = WeakRefInterface(id))
        return p;
    return UIControl::GetInterface(id);
}

void UIVisibility::CloneExtra(UIControl* clone, RemapDir& remap)
{
    CloneWeakRefs(static_cast<UIVisibility*>(clone), remap);
}

// Gives one bit per table slot, set where the node is hidden. Empty slots keep their place with a
// clear bit, so bit i belongs to slot i: a hidden node, an empty slot and a visible node give 1,
// 0, 0.
BitArray UIVisibility::HiddenBits()
{
    const int n = pblock ? pblock->Count(uic_nodes) : 0;
    BitArray bits(n);
    for (int i = 0; i < n; ++i)
        if (INode* node = pblock->GetINode(uic_nodes, 0, i); node && node->IsHidden())
            bits.Set(i);
    return bits;
}

void UIVisibility::ApplyState(bool hide)
{
    // The flag is 0 while OnNodeMessage writes the state. Without this test, showing one of three
    // hidden nodes would turn the state on, come back here through the accessor and show the other
    // two.
    if (!pblock || !syncingEnabled)
        return;
    const int n = pblock->Count(uic_nodes);
    if (n == 0)
        return;
    // A_HELD limits this to one restore object per control until EndHold clears it. The object
    // must be made before the loop below, because its constructor records the flags as they are
    // now.
    if (theHold.Holding() && !TestAFlag(A_HELD)) {
        theHold.Put(new VisibilityRestore(this));
        SetAFlag(A_HELD);
    }
    // While this is 0, OnNodeMessage ignores display changes, so a half-finished loop cannot flip
    // the state.
    syncingEnabled = 0;
    for (int i = 0; i < n; ++i)
        if (INode* node = pblock->GetINode(uic_nodes, 0, i))
            node->Hide(hide ? TRUE : FALSE);
    syncingEnabled = 1;
}

bool UIVisibility::ShouldForwardMessage(RefMessage message, RefTargetHandle target, PartID& partID)
{
    return message == REFMSG_NODE_DISPLAY_PROP_CHANGED || WeakRefOwner::ShouldForwardMessage(message, target, partID);
}

// Makes the state follow the nodes: one visible node is enough for 1, and 0 needs every node
// hidden or no node in the table.
RefResult UIVisibility::OnNodeMessage(const Interval&, RefTargetHandle, PartID& partID, RefMessage message, bool)
{
    if (!pblock || message != REFMSG_NODE_DISPLAY_PROP_CHANGED || !(partID & 1) || !syncingEnabled)
        return REF_SUCCEED;
    bool anyVisible = false;
    for (int i = 0; i < pblock->Count(uic_nodes) && !anyVisible; ++i)
        if (INode* node = pblock->GetINode(uic_nodes, 0, i); node && !node->IsHidden())
            anyVisible = true;
    Interface* core = GetCOREInterface();
    const TimeValue t = core ? core->GetTime() : 0;
    if ((pblock->GetInt(uic_state, t) != 0) != anyVisible) {
        // The write only mirrors a change made on a node, so it is kept out of the undo record.
        OrvaneSDK::HoldSuspend suspend;
        syncingEnabled = 0;
        pblock->SetValue(uic_state, t, anyVisible ? 1 : 0);
        syncingEnabled = 1;
    }
    return REF_SUCCEED;
}

void UIVisibilityAccessor::Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue)
{
    // During undo and redo VisibilityRestore sets the hidden flags itself; applying the state as
    // well would give all nodes the same flag.
    if (IsHoldRestoring() || id != uic_state || !owner)
        return;
    auto* anim = static_cast<Animatable*>(owner);
    // Both ids are tested because a class id alone does not name a class, and the downcast below
    // depends on the answer.
    if (anim->ClassID() != UIVISIBILITY_CLASS_ID || anim->SuperClassID() != REF_TARGET_CLASS_ID)
        return;
    static_cast<UIVisibility*>(owner)->ApplyState(v.i == 0);
}

// ================================================================ VisibilityRestore

VisibilityRestore::VisibilityRestore(UIVisibility* c) : control(c), token(c->LifeToken())
{
    undoBits = c->HiddenBits();
}

// The raw pointer may be used only while the shared token reads non-zero, so the other methods
// fetch the control through here.
UIVisibility* VisibilityRestore::Live() const { return token && *token ? control : nullptr; }

// Matches bits to nodes by slot. With 3 bits and 5 slots, the nodes in slots 3 and 4 are shown.
void VisibilityRestore::Apply(const BitArray& bits)
{
    UIVisibility* c = Live();
    if (!c || !c->pblock)
        return;
    const int n = c->pblock->Count(uic_nodes);
    c->syncingEnabled = 0;
    for (int i = 0; i < n; ++i)
        if (INode* node = c->pblock->GetINode(uic_nodes, 0, i))
            node->Hide(i < bits.GetSize() && bits[i] ? TRUE : FALSE);
    c->syncingEnabled = 1;
}

void VisibilityRestore::Restore(int isUndo)
{
    UIVisibility* c = Live();
    if (!c)
        return;
    // The redo flags must be read before Apply overwrites them with the old ones.
    if (isUndo)
        redoBits = c->HiddenBits();
    Apply(undoBits);
}

void VisibilityRestore::Redo() { Apply(redoBits); }

void VisibilityRestore::EndHold()
{
    // Lets the next hold record a restore object of its own.
    if (UIVisibility* c = Live())
        c->ClearAFlag(A_HELD);
}
