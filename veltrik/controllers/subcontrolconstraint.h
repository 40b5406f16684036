// SubControlConstraint: what the root constraint and the rotation space share. Each is a transform controller
// with a parameter block (reference and sub-animatable 0) and an owned transform controller, the Sub-Control
// (reference and sub-animatable 1), which holds the node's own animation inside a frame the class builds.
//
// The base keeps both references (slot 1 takes only a transform controller, or null), takes a controller assigned
// to any slot as the Sub-Control, takes the previous controller itself as the Sub-Control on Copy, forwards the
// position, rotation and scale tracks to the Sub-Control's, and saves the track lock as chunk 0 (one byte; a file
// without it loads unlocked). A derived class names itself and its block's sub-animatable, builds its frame, and
// answers GetRotationController (the gimbal proxy needs its frame).
#pragma once

#include <orvane/control.h>
#include <orvane/paramblock.h>

class SubControlConstraint : public Control, public ILockedTrackImp {
public:
    // References and sub-animatables have the same numbers.
    enum Refs { kRefParams = 0, kRefSubControl = 1, kNumRefs = 2 };

    // ---- Animatable
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return Control::GetInterface(id); }
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    int NumSubs() override { return kNumRefs; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    // The block's name (string ParamsNameString()) and "Sub-Control".
    WStr SubAnimName(int i) override;
    // Any controller slot takes a transform controller as the Sub-Control; other kinds are refused.
    BOOL AssignController(Animatable* control, int subAnim) override;
    BOOL CanAssignController(int) override { return TRUE; }
    int SubNumToRefNum(int subNum) override { return subNum; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override;

    // ---- references and files
    int NumRefs() override { return kNumRefs; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    // ---- Control
    // The controller itself becomes the Sub-Control.
    void Copy(Control* from) override;
    void CommitValue(TimeValue) override {}
    void RestoreValue(TimeValue) override {}
    Control* GetPositionController() override;
    Control* GetScaleController() override;
    BOOL SetPositionController(Control* c) override;
    BOOL SetRotationController(Control* c) override;
    BOOL SetScaleController(Control* c) override;
    BOOL IsLeaf() override { return FALSE; }
    BOOL IsKeyable() override { return FALSE; }
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return FALSE; }

    IParamBlock2* pblock = nullptr;
    Control* subControl = nullptr;

protected:
    SubControlConstraint() = default;
    // Unless loading: desc's parameter block and a default transform controller as the Sub-Control (no undo).
    void MakeReferences(BOOL loading, ClassDesc2* desc);
    // The clone's references: the block's and the Sub-Control's clones.
    void CloneReferencesInto(SubControlConstraint* c, RemapDir& remap);
    // The string number of sub-animatable 0's name.
    virtual int ParamsNameString() const = 0;
};
