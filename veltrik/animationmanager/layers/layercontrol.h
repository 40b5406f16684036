// Layer controllers: FloatLayers, PositionLayers, RotationLayers and ScaleLayers on their common base
// AnimationLayersControl, and the script interface IAnimationLayers they all publish.
//
// A layered track holds a layer controller instead of its ordinary controller. References: 0 the layer set
// (AnimationLayers), 1..n one sub-controller per layer, n+1 the node's AnimLayersLocalWeights (its index moves with
// the layer count). Reading the track blends layers 0 .. the set's GetEvalLayerEnd()-1 (layerblend.cpp); an edit of
// the value goes to the active layer corrected for the layers below; keys, the motion panel and the track view go to
// the active layer's sub-controller. The layer count follows the set's messages (animationlayers.h), never polling.
//
// IAnimationLayers (id = the set's class id) reaches the set, the local weights and the layer sub-controllers;
// layer indices are 0-based here and 1-based in scripts; weights are fractions read and written at the current
// time. Out-of-range indices are ignored by setters and answered with neutral values by getters.
//
// Create*Layers make a layer controller on a set and local weights from the controller a track held: that
// controller itself (or, for a layer controller, its base layer) becomes layer 0 with all its keys; layers 1..n-1
// get fresh controllers. UI thread only.
#pragma once

#include "animationmanager/layers/animationlayers.h"

#include <orvane/fpublish.h>

inline constexpr Interface_ID IANIMATIONLAYERS_INTERFACE_ID(0x45596D56, 0x1E847B69);
inline constexpr Class_ID FLOATLAYERS_CLASS_ID(0x45596D56, 0x1E847B70);
inline constexpr Class_ID POSITIONLAYERS_CLASS_ID(0x45596D56, 0x1E847B71);
inline constexpr Class_ID ROTATIONLAYERS_CLASS_ID(0x45596D56, 0x1E847B72);
inline constexpr Class_ID SCALELAYERS_CLASS_ID(0x45596D56, 0x1E847B73);

// Euler orders: axes in rotation order, and where X, Y and Z stand in it (orders 6-8 repeat an axis: their X, Y
// and Z tracks hold the first, second and third angle, so their positions are the identity).
extern const int kEulerAxisSequence[9][3];
extern const int kEulerAxisPosition[9][3];

// ---------------------------------------------------------------- script interface
class IAnimationLayers : public FPMixinInterface {
public:
    enum : FunctionID {
        fnGetLayerCount, fnAddAdjustmentLayer, fnAddOverrideLayer, fnRemoveLayer, fnCollapseLayers, fnMoveLayerUp,
        fnMoveLayerDown, fnGetLayerControl, fnSetLayerControl, fnGetLayerName, fnSetLayerName, fnGetLayerType,
        fnSetLayerType, fnGetLayerIgnore, fnSetLayerIgnore, fnGetLayerGlobalWeight, fnSetLayerGlobalWeight,
        fnGetLayerGlobalWeightControl, fnSetLayerGlobalWeightControl, fnGetLayerLocalWeight, fnSetLayerLocalWeight,
        fnGetLayerLocalWeightControl, fnSetLayerLocalWeightControl, fnGetActiveLayer, fnSetActiveLayer,
        fnGetDisplayAllLayersKeysTracks, fnSetDisplayAllLayersKeysTracks, fnGetIgnoreAboveActive,
        fnSetIgnoreAboveActive, fnGetEulerBlending, fnSetEulerBlending,
    };

    FPInterfaceDesc* GetDesc() override;

    virtual int GetLayerCount() = 0;
    virtual void AddAdjustmentLayer(const MCHAR* name, int index) = 0;
    virtual void AddOverrideLayer(const MCHAR* name, int index) = 0;
    virtual void RemoveLayer(int index) = 0;
    virtual void CollapseLayers() = 0;
    virtual void MoveLayerUp(int index) = 0;
    virtual void MoveLayerDown(int index) = 0;
    virtual Control* GetLayerControl(int index) = 0;
    virtual void SetLayerControl(int index, Control* ctrl) = 0;
    virtual MSTR GetLayerName(int index) = 0;
    virtual void SetLayerName(int index, const MCHAR* name) = 0;
    virtual int GetLayerType(int index) = 0;
    virtual void SetLayerType(int index, int type) = 0;
    virtual bool GetLayerIgnore(int index) = 0;
    virtual void SetLayerIgnore(int index, bool state) = 0;
    virtual float GetLayerGlobalWeight(int index) = 0;
    virtual void SetLayerGlobalWeight(int index, float weight) = 0;
    virtual Control* GetLayerGlobalWeightControl(int index) = 0;
    virtual void SetLayerGlobalWeightControl(int index, Control* ctrl) = 0;
    virtual float GetLayerLocalWeight(int index) = 0;
    virtual void SetLayerLocalWeight(int index, float weight) = 0;
    virtual Control* GetLayerLocalWeightControl(int index) = 0;
    virtual void SetLayerLocalWeightControl(int index, Control* ctrl) = 0;
    virtual int GetActiveLayer() = 0;
    virtual void SetActiveLayer(int index) = 0;
    virtual bool GetDisplayAllLayersKeysTracks() = 0;
    virtual void SetDisplayAllLayersKeysTracks(bool state) = 0;
    virtual bool GetIgnoreAboveActive() = 0;
    virtual void SetIgnoreAboveActive(bool state) = 0;
    virtual bool GetEulerBlending() = 0;
    virtual void SetEulerBlending(bool state) = 0;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

// The interface of an animatable, or null when it is not a layer controller.
IAnimationLayers* GetAnimationLayersInterface(Animatable* anim);
FPInterfaceDesc& AnimationLayersInterfaceDesc();

// ---------------------------------------------------------------- the base
class AnimationLayersControl : public LockableControl, public IAnimationLayers {
public:
    AnimationLayersControl() = default;
    ~AnimationLayersControl() override;

    // ---- own operations
    virtual void SyncLayerCount(bool putRestore);
    virtual void InsertLayer(int mode, int index);
    virtual void RemoveLayerEntry(int index);
    virtual void CollapseLayerEntries() {}
    virtual void MoveLayerEntryUp(int index);
    virtual void MoveLayerEntryDown(int index);
    virtual void SetLayerCount(int n);
    virtual void GetLayerKeyRange(Tab<TimeValue>& times, TimeValue& first, TimeValue& last);
    virtual void GetLayerKeyTimes(Tab<TimeValue>& times);
    // A sub-controller for a new layer: mode 0 its own default value, mode 1 the track's current blended value.
    virtual Control* CreateLayerController(int mode);
    virtual void LayersChanged() {}
    // Puts the record of an edit of the layer table (only while the hold is on): before is the table before it.
    virtual void PutLayersRestore(std::vector<std::uint64_t> before);
    // Blends layers first .. end-1 into val (absolute: the value; relative: applied to what val holds).
    virtual void EvaluateLayers(TimeValue t, void* val, Interval& valid, GetSetMethod method, int first, int end) {}
    // Hands an edit of the track's value to the active layer.
    virtual void SetLayersValue(TimeValue t, void* val, int commit, GetSetMethod method) {}

    AnimationLayers* GetLayers() { return layers; }
    AnimLayersLocalWeights* GetLocalWeights() { return localWeights; }
    int NumLayers() const { return static_cast<int>(subs.size()); }
    Control* Layer(int i) { return i >= 0 && i < NumLayers() ? subs[static_cast<size_t>(i)] : nullptr; }
    // The effective weight of layer i at t (global x local), narrowing valid.
    float EvalLayerWeight(int i, TimeValue t, Interval& valid);
    // True when layer i takes part in evaluation at t: not ignored (layer 0 never is), weight not 0, a controller.
    bool Contributes(int i, TimeValue t, Interval& valid, float& weight);
    bool Locked() { return GetLocked(true); }
    // Replaces every layer by one controller (collapsing).
    void ReplaceLayersBy(Control* baked);

    // ---- IAnimationLayers
    int GetLayerCount() override;
    void AddAdjustmentLayer(const MCHAR* name, int index) override;
    void AddOverrideLayer(const MCHAR* name, int index) override;
    void RemoveLayer(int index) override;
    void CollapseLayers() override;
    void MoveLayerUp(int index) override;
    void MoveLayerDown(int index) override;
    Control* GetLayerControl(int index) override { return Layer(index); }
    void SetLayerControl(int index, Control* ctrl) override;
    MSTR GetLayerName(int index) override;
    void SetLayerName(int index, const MCHAR* name) override;
    int GetLayerType(int index) override;
    void SetLayerType(int index, int type) override;
    bool GetLayerIgnore(int index) override;
    void SetLayerIgnore(int index, bool state) override;
    float GetLayerGlobalWeight(int index) override;
    void SetLayerGlobalWeight(int index, float weight) override;
    Control* GetLayerGlobalWeightControl(int index) override;
    void SetLayerGlobalWeightControl(int index, Control* ctrl) override;
    float GetLayerLocalWeight(int index) override;
    void SetLayerLocalWeight(int index, float weight) override;
    Control* GetLayerLocalWeightControl(int index) override;
    void SetLayerLocalWeightControl(int index, Control* ctrl) override;
    int GetActiveLayer() override;
    void SetActiveLayer(int index) override;
    bool GetDisplayAllLayersKeysTracks() override;
    void SetDisplayAllLayersKeysTracks(bool state) override;
    bool GetIgnoreAboveActive() override;
    void SetIgnoreAboveActive(bool state) override;
    bool GetEulerBlending() override;
    void SetEulerBlending(bool state) override;

    // ---- Control
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    void Copy(Control* from) override;
    BOOL IsLeaf() override { return FALSE; }
    BOOL IsKeyable() override;
    BOOL IsReplaceable() override { return Locked() ? FALSE : TRUE; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;

    // ---- keys: the active layer's
    BOOL GetNextKeyTime(TimeValue t, DWORD flags, TimeValue& nt) override;
    void CopyKeysFromTime(TimeValue src, TimeValue dst, DWORD flags) override;
    void DeleteKeyAtTime(TimeValue t) override;
    BOOL IsKeyAtTime(TimeValue t, DWORD flags) override;
    int GetKeyTimes(Tab<TimeValue>& times, Interval range, DWORD flags) override;
    int GetKeySelState(BitArray& sel, Interval range, DWORD flags) override;
    void DeleteKeys(DWORD flags) override;
    void SelectKeys(TrackHitTab& sel, DWORD flags) override;
    BOOL IsKeySelected(int index) override;
    void CloneSelectedKeys(BOOL offset = FALSE) override;
    void AddNewKey(TimeValue t, DWORD flags) override;

    // ---- Animatable / ReferenceTarget
    using LockableControl::GetInterface;
    BaseInterface* GetInterface(Interface_ID id) override;
    int NumSubs() override { return layers ? layers->GetLayerCount() : 0; }
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override;
    BOOL CanAssignController(int subAnim) override;
    BOOL AssignController(Animatable* control, int subAnim) override;
    int NumRefs() override { return NumLayers() + 2; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    // A layer's controller is of this controller's kind.
    SClass_ID LoadedRefSuperClass(int i) override { return i >= 1 && i <= NumLayers() ? SuperClassID() : 0; }
    // The host's reference records name a layer's reference by its entry's tag, and the local weights' reference
    // (whose number moves with the layer count) as that.
    RefSlotName NameRefSlot(int which) override;
    int FindRefSlot(const RefSlotName& name) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefTargetHandle Clone(RemapDir& remap) override;

protected:
    // A new controller of this class (not loading), for cloning.
    virtual AnimationLayersControl* NewOfSameClass() = 0;
    // Layer 0's class when it is a replaceable, keyable controller of this superclass, else the host's default of
    // the kind.
    Control* NewLayerControllerLikeBase();
    Control* ActiveLayerControl();
    void NotifyStructure();

    AnimationLayers* layers = nullptr;
    AnimLayersLocalWeights* localWeights = nullptr;
    LayerEntries subs;
};

// ---------------------------------------------------------------- the four classes
class FloatLayers : public AnimationLayersControl {
public:
    explicit FloatLayers(BOOL loading = FALSE);
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return FLOATLAYERS_CLASS_ID; }
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    void CollapseLayerEntries() override;
    Control* CreateLayerController(int mode) override;
    void EvaluateLayers(TimeValue t, void* val, Interval& valid, GetSetMethod method, int first, int end) override;
    void SetLayersValue(TimeValue t, void* val, int commit, GetSetMethod method) override;

protected:
    AnimationLayersControl* NewOfSameClass() override;
};

class PositionLayers : public AnimationLayersControl {
public:
    explicit PositionLayers(BOOL loading = FALSE);
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return POSITIONLAYERS_CLASS_ID; }
    SClass_ID SuperClassID() override { return CTRL_POSITION_CLASS_ID; }
    void CollapseLayerEntries() override;
    Control* CreateLayerController(int mode) override;
    void EvaluateLayers(TimeValue t, void* val, Interval& valid, GetSetMethod method, int first, int end) override;
    void SetLayersValue(TimeValue t, void* val, int commit, GetSetMethod method) override;

protected:
    AnimationLayersControl* NewOfSameClass() override;
};

class RotationLayers : public AnimationLayersControl {
public:
    explicit RotationLayers(BOOL loading = FALSE);
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return ROTATIONLAYERS_CLASS_ID; }
    SClass_ID SuperClassID() override { return CTRL_ROTATION_CLASS_ID; }
    void CollapseLayerEntries() override;
    Control* CreateLayerController(int mode) override;
    void EvaluateLayers(TimeValue t, void* val, Interval& valid, GetSetMethod method, int first, int end) override;
    void SetLayersValue(TimeValue t, void* val, int commit, GetSetMethod method) override;
    // Euler angles (radians, about X, Y, Z) blended over layers first .. end-1 (end clamped to the table) and the
    // base layer's Euler order (0 when it has none).
    void BlendEulerAngles(TimeValue t, float& x, float& y, float& z, int& order, Interval& valid, int first, int end);

protected:
    AnimationLayersControl* NewOfSameClass() override;
};

class ScaleLayers : public AnimationLayersControl {
public:
    explicit ScaleLayers(BOOL loading = FALSE);
    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return SCALELAYERS_CLASS_ID; }
    SClass_ID SuperClassID() override { return CTRL_SCALE_CLASS_ID; }
    void CollapseLayerEntries() override;
    Control* CreateLayerController(int mode) override;
    void EvaluateLayers(TimeValue t, void* val, Interval& valid, GetSetMethod method, int first, int end) override;
    void SetLayersValue(TimeValue t, void* val, int commit, GetSetMethod method) override;

protected:
    AnimationLayersControl* NewOfSameClass() override;
};

// ---------------------------------------------------------------- creation
Control* CreateFloatLayers(AnimationLayers* set, AnimLayersLocalWeights* weights, Control* given);
Control* CreatePositionLayers(AnimationLayers* set, AnimLayersLocalWeights* weights, Control* given);
Control* CreateRotationLayers(AnimationLayers* set, AnimLayersLocalWeights* weights, Control* given);
Control* CreateScaleLayers(AnimationLayers* set, AnimLayersLocalWeights* weights, Control* given);

// ---------------------------------------------------------------- collapsing helpers (layercollapse.cpp)
// Adds the key times of anim's sub-animations (depth first) and its own, skipping times already there.
void GetKeyTimesRecursive(Animatable* anim, Tab<TimeValue>& times);
void GetSortedKeyTimes(Animatable* anim, Tab<TimeValue>& times);
int CompareTimes(const void* a, const void* b);
// A new Bezier float with a key at each time: the value of c and custom tangents measured half a frame either side.
Control* BakeFloatController(Control* c, const Tab<TimeValue>& times);
// New controllers sampled from a layer controller at every frame over [first, last] (animate mode on for the
// sampling; every axis a Bezier float): the rotation of the base layer's class and order, a Scale XYZ, a Position
// XYZ. Null when the controller cannot be made.
Control* SampleRotationLayers(RotationLayers* layers, TimeValue first, TimeValue last);
Control* SampleScaleToXYZ(ScaleLayers* layers, TimeValue first, TimeValue last);
Control* SamplePositionToXYZ(PositionLayers* layers, TimeValue first, TimeValue last);
// A new Bezier scale whose keys join the keys of the three axes of a Scale XYZ (as many as the shortest axis has,
// identity axis rotations); null when an axis is missing.
Control* ScaleXYZToBezierScale(Control* scaleXYZ);

// The registry's descriptor getters.
ClassDesc2* GetFloatLayersDesc();
ClassDesc2* GetPositionLayersDesc();
ClassDesc2* GetRotationLayersDesc();
ClassDesc2* GetScaleLayersDesc();
