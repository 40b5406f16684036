// The morph modifier: blends target meshes into the points of the object below it, one weighted channel per
// target, and the small library through which plug-ins name and drive its channels.
//
// - Class id MORPHER_CLASS_ID, superclass OSM_CLASS_ID; works on any deformable object (the editable poly in the
//   stand-in), changing its geometry only.
// - kMorphChannelCount channels. Reference 0 is empty; reference i + 1 is channel i (a MorphChannel, made with the
//   modifier and never replaced). A channel's sub-animatable 0 (its reference 0) is its percentage track (none
//   until a controller is assigned: then it reads 0); its reference 1 is its target node.
// - Point j becomes p + sum over channels of (percent / 100) x (target point j - p), for the channels with a
//   target whose pipeline result has a point j. The result's geometry holds as long as the tracks and targets do.
// - Names and tracks go with the scene file; naming is undoable while the hold is on.
#pragma once

#include <orvane/modifier.h>

class Control;
class INode;

inline constexpr Class_ID MORPHER_CLASS_ID{0x17BB6854, 0xA5CBA2A3};
inline constexpr Class_ID MORPH_CHANNEL_CLASS_ID{0x17BB6854, 0xA5CBA2A4};
inline constexpr int kMorphChannelCount = 100;

class MorphChannel : public ReferenceTarget {
public:
    MorphChannel() = default;
    ~MorphChannel() override;

    const WStr& GetName() const { return name; }
    // Renames the channel (undoable while the hold is on).
    void SetName(const WStr& n);
    // The percentage at t (0 without a track), narrowing valid.
    float GetPercent(TimeValue t, Interval& valid);
    Control* GetTrack() const { return track; }
    INode* GetTarget() const { return target; }
    void SetTarget(INode* node);

    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return MORPH_CHANNEL_CLASS_ID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    void GetClassName(WStr& s) override { s = L"Morph Channel"; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum == 0 ? 0 : -1; }
    BOOL CanAssignController(int subAnim) override { return subAnim == 0; }
    // Makes a float controller the percentage track (FALSE for anything else).
    BOOL AssignController(Animatable* control, int subAnim) override;
    int NumRefs() override { return 2; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    SClass_ID LoadedRefSuperClass(int i) override { return i == 0 ? CTRL_FLOAT_CLASS_ID : 0; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefTargetHandle Clone(RemapDir& remap) override;

private:
    friend class MorphNameRestore;
    WStr name;
    Control* track = nullptr;
    INode* target = nullptr;
};

class MorphModifier : public OSModifier {
public:
    // Made with its channels unless loading (the file then brings them).
    explicit MorphModifier(BOOL loading = FALSE);
    ~MorphModifier() override;

    // Channel i, or null out of range.
    MorphChannel* GetChannel(int i);

    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return MORPHER_CLASS_ID; }
    void GetClassName(WStr& s) override { s = L"Morpher"; }
    const MCHAR* GetObjectName() override { return L"Morpher"; }
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL | TOPO_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;
    Interval LocalValidity(TimeValue t) override;
    int NumSubs() override { return kMorphChannelCount; }
    Animatable* SubAnim(int i) override { return GetChannel(i); }
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum >= 0 && subNum < kMorphChannelCount ? subNum + 1 : -1; }
    int NumRefs() override { return kMorphChannelCount + 1; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

private:
    MorphChannel* channels[kMorphChannelCount] = {};
};

class ClassDesc2;
ClassDesc2* GetMorphModifierDesc();
ClassDesc2* GetMorphChannelDesc();

// ---------------------------------------------------------------- the plug-ins' library
// One channel of a wrapped modifier, by index; does nothing when the modifier or the index is not valid.
class OrvaneMorphChannel {
public:
    OrvaneMorphChannel(MorphModifier* mod, int index) : mod(mod), index(index) {}
    bool IsValid() const { return mod && mod->GetChannel(index); }
    void SetName(const wchar_t* name) const;
    WStr GetName() const;

private:
    MorphModifier* mod;
    int index;
};

// Wraps a modifier; only a morph modifier gives valid channels. The wrapper owns nothing.
class OrvaneMorphModifier {
public:
    explicit OrvaneMorphModifier(Modifier* mod);
    OrvaneMorphChannel GetMorphChannel(int index) const { return OrvaneMorphChannel(morph, index); }
    Modifier* GetModifier() const { return modifier; }
    int NumChannels() const { return morph ? kMorphChannelCount : 0; }

private:
    Modifier* modifier;
    MorphModifier* morph;
};
