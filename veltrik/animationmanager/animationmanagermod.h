// The animation manager's marker modifier: it marks a node as a control of a rig and carries the node's settings
// for the animation manager (tags for matching, the rig-root flag, mirror axes and mirror node, retarget size) and
// its links to the animation-layer objects (reference 1 the rig's layer set, reference 2 the node's local weights).
//
// It changes nothing in the geometry pipeline. The mirror node is held weakly: deleting that node empties the entry.
// Block 0 "params" is saved with the references; the modifier writes no chunks of its own.
#pragma once

#include "extra/weakrefowner.h"
#include "holdervalidator.h"

#include <orvane/modifier.h>
#include <orvane/paramblock.h>

class ClassDesc2;
class QWidget;
class AnimationLayers;
class AnimLayersLocalWeights;

inline constexpr Class_ID ANIMATIONMANAGERMOD_CLASS_ID(0x45596D58, 0x1E847B03);

// Parameter ids of block 0 (id 1 is not used).
enum AnimationManagerModParam : ParamID {
    am_tags = 0,               // string: comma-separated tags
    am_root = 2,               // BOOL: the rig's root
    am_mirror_pos_axis = 3,    // int 0 X, 1 Y, 2 Z (default 2)
    am_mirror_rot_axis = 4,    // int (default 2)
    am_use_mirror_pos = 5,     // BOOL
    am_use_mirror_rot = 6,     // BOOL
    am_use_mirror_node = 7,    // BOOL (default on)
    am_mirror_node = 8,        // node, weak
    am_use_retarget_size = 9,  // BOOL
    am_retarget_size = 10,     // world units (default 10)
};

// A marker that a step deleted from its node's stack stands out of the scene as one whose node is out
// (Veltrik::TakenOutOfHolder): it takes no mirror node until a stack holds it again.
class AnimationManagerMod : public OSModifier, public WeakRefOwner, public Veltrik::TakenOutOfHolder {
public:
    explicit AnimationManagerMod(BOOL loading = FALSE);
    ~AnimationManagerMod() override;

    IParamBlock2* pblock = nullptr;
    ReferenceTarget* layers = nullptr;        // an AnimationLayers or null
    ReferenceTarget* localWeights = nullptr;  // an AnimLayersLocalWeights or null

    ReferenceTarget* GetAnimationLayers() { return layers; }
    void SetAnimationLayers(ReferenceTarget* set) { ReplaceReference(1, set); }
    ReferenceTarget* GetAnimLayersLocalWeights() { return localWeights; }
    void SetAnimLayersLocalWeights(ReferenceTarget* w) { ReplaceReference(2, w); }

    // ---- Animatable / references
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    Class_ID ClassID() override { return ANIMATIONMANAGERMOD_CLASS_ID; }
    // On the single selected node of a UI panel or pose kit: a one-button rollout that opens it in its manager.
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    QWidget* GetButtonRollout() { return buttonRollout; }
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return OSModifier::GetInterface(id); }
    int NumSubs() override { return 3; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum >= 0 && subNum < 3 ? subNum : -1; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return id == 0 ? pblock : nullptr; }
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    // A change of the block refreshes the settings dialog when it shows this modifier.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message,
                               BOOL) override;
    RefTargetHandle Clone(RemapDir& remap) override;
    void RefAdded(RefMakerHandle) override { NoteRefAdded(this); }
    void RefAddedUndoRedo(RefMakerHandle) override { NoteRefAdded(this); }
    void RefDeleted() override { NoteRefDeleted(this, false); }
    void RefDeletedUndoRedo() override { NoteRefDeleted(this, true); }
    const wchar_t* TakenOutText() const override { return L"the modifier is out of its node's stack"; }

    // ---- WeakRefOwner
    int NumWeakParams() override { return 1; }
    IParamBlock2* GetWeakParamBlock(int) override { return pblock; }
    ParamID GetWeakParamId(int) override { return am_mirror_node; }
    int EnumWeakDependents(DependentEnumProc* dep) override { return ReferenceTarget::DoEnumDependents(dep); }

    // ---- Modifier
    const MCHAR* GetObjectName() override;
    ChannelMask ChannelsUsed() override { return 0; }
    ChannelMask ChannelsChanged() override { return 0; }
    Class_ID InputType() override { return defObjectClassID; }
    void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}

private:
    QWidget* buttonRollout = nullptr;
};

ClassDesc2* GetAnimationManagerModDesc();

// The value of the node's modifier's root flag; false without a modifier or block.
bool IsRigRoot(INode* node);
