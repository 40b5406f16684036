// IKFKDisplayMod, "IKFK Display": an object-space modifier on the control nodes of an IK/FK chain. It shrinks the
// object's points toward the centre of their bounding box by the weight the node's IKFKControl reports (IK handles
// vanish toward FK, FK handles toward IK); a node without an IKFKControl is drawn at half size. No parameters; its
// rollout only carries a label. The geometry's validity follows the blend's.
#pragma once

#include <orvane/modifier.h>
#include <orvane/paramblock.h>
#include <orvane/paramblockwidget.h>

class QLabel;
class IKFKDisplayRollup;
class ClassDesc2;

inline constexpr Class_ID IKFKDISPLAYMOD_CLASS_ID(0x45596D58, 0x03397FDC);

class IKFKDisplayMod : public Modifier {
public:
    explicit IKFKDisplayMod(BOOL loading = FALSE);
    ~IKFKDisplayMod() override;

    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    Class_ID ClassID() override { return IKFKDISPLAYMOD_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    WStr SubAnimName(int) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    void SetReference(int, RefTargetHandle rtarg) override { pblock = dynamic_cast<IParamBlock2*>(rtarg); }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override
    {
        return REF_SUCCEED;
    }
    RefTargetHandle Clone(RemapDir& remap) override;
    const MCHAR* GetObjectName() override;

    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    Class_ID InputType() override { return defObjectClassID; }
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;
    // The validity of the weight at t (the blend's).
    Interval LocalValidity(TimeValue t) override;

    // The weight applied at t: the node's IKFKControl's helper weight, 0.5 without one.
    float GetWeight(TimeValue t, Interval& valid);

    IObjParam* editInterface = nullptr;
    IKFKDisplayRollup* rollup = nullptr;
    IParamBlock2* pblock = nullptr;
};

class IKFKDisplayRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit IKFKDisplayRollup(QWidget* parent = nullptr);
    ~IKFKDisplayRollup() override;
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue) override {}
    void UpdateParameterUI(TimeValue, ParamID, int) override {}

    IKFKDisplayMod* owner = nullptr;
    QLabel* label = nullptr;
};

ClassDesc2* GetIKFKDisplayModDesc();
