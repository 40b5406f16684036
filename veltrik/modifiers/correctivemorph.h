// The corrective morph modifier: moves every point of the object it sits on by the difference between two reference
// meshes, a main model and a pose model: point i at p becomes p - pose[i] + main[i].
//
// Inputs: the nodes `main_model` and `pose_model` of block 0 (read at time 0), whose objects are taken at the end
// of their pipelines at the evaluation time. A model that is not set, has no object, or has fewer points than the
// modified object leaves its term out for the points it does not have. With a point selection on the modified
// object only the selected points move. `type` is kept, shown and saved and changes nothing.
//
// The result is valid only as long as both models' geometry is: an animated model narrows the geometry validity
// of the result, so the pipeline evaluates again when the model moves. Nothing is cached between evaluations, and
// the modifier writes no chunks of its own (its block is its only state).
#pragma once

#include <orvane/modifier.h>
#include <orvane/paramblock.h>

class ClassDesc2;
class CorrectiveMorphRollup;

inline constexpr Class_ID CORRECTIVEMORPH_CLASS_ID(0x45596D58, 0x1E847B02);

// Parameter ids of block 0 "params".
enum CorrectiveMorphParam : ParamID {
    cm_main_model = 0,  // node: the mesh added
    cm_pose_model = 1,  // node: the mesh taken away
    cm_type = 2,        // int 0..2: shown and saved only
};

// Maps point i at p to p - pose[i] + main[i], each term only for an index below that model's point count. One
// instance serves every modifier; it is filled before each deformation.
class CorrectiveMorphDeformer : public Deformer {
public:
    void Fill(Object* mainObject, Object* poseObject);
    Point3 Map(int i, Point3 p) override;

    Object* mainObj = nullptr;
    Object* poseObj = nullptr;

private:
    int mainCount = 0;
    int poseCount = 0;
};

class CorrectiveMorphMod : public OSModifier {
public:
    explicit CorrectiveMorphMod(BOOL loading = FALSE);
    ~CorrectiveMorphMod() override;

    IParamBlock2* pblock = nullptr;
    IObjParam* ip = nullptr;
    // The open rollup (set by the descriptor's rollup factory, cleared by the rollup when it goes).
    CorrectiveMorphRollup* rollup = nullptr;

    // ---- Animatable / references
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    Class_ID ClassID() override { return CORRECTIVEMORPH_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return id == 0 ? pblock : nullptr; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum == 0 ? 0 : -1; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    void SetReference(int i, RefTargetHandle rtarg) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override
    {
        return REF_SUCCEED;
    }
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- BaseObject / Modifier
    const MCHAR* GetObjectName() override;
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    Class_ID InputType() override { return defObjectClassID; }
    void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) override;
};

ClassDesc2* GetCorrectiveMorphDesc();
ParamBlockDesc2* GetCorrectiveMorphParamBlockDesc();
// The deformer every corrective morph shares (made on first use).
CorrectiveMorphDeformer& GetCorrectiveMorphDeformer();
