// DummyFloat: a float track that stands in for a real Euler angle track inside the gimbal rotation proxy. It reads
// and writes the wrapped track shifted by an angle offset; it keeps no references, no parameter block and no saved
// state, and it is not offered to users.
#pragma once

#include <orvane/classdesc.h>
#include <orvane/control.h>

#include <memory>

inline constexpr Class_ID DUMMYFLOAT_CLASS_ID(0x45596D56, 0x1E847B67);

class DummyFloat : public Control {
public:
    DummyFloat() = default;
    ~DummyFloat() override = default;

    // The real float track read and written through this one; null when made, and once that track is deleted. It
    // is not a reference (the proxy sets it anew on every request and the dummy neither keeps the track alive nor
    // takes part in its undo); the track's life token tells when it is gone.
    Control* Wrapped() const { return wrappedToken && *wrappedToken ? wrapped : nullptr; }
    void SetWrapped(Control* c)
    {
        wrapped = c;
        wrappedToken = c ? c->LifeToken() : nullptr;
    }
    // Added to the wrapped track's value on reading, taken off on an absolute set; 0 when made.
    float offset = 0.0f;

    // ---- Animatable
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    Class_ID ClassID() override { return DUMMYFLOAT_CLASS_ID; }
    void BeginEditParams(IObjParam*, ULONG, Animatable*) override {}
    void EndEditParams(IObjParam*, ULONG, Animatable*) override {}
    int NumSubs() override { return 0; }
    Animatable* SubAnim(int) override { return nullptr; }
    WStr SubAnimName(int) override { return WStr(); }
    int NumParamBlocks() override { return 0; }
    IParamBlock2* GetParamBlock(int) override { return nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return nullptr; }

    // ---- references: none
    int NumRefs() override { return 0; }
    RefTargetHandle GetReference(int) override { return nullptr; }
    void SetReference(int, RefTargetHandle) override {}
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        return REF_SUCCEED;
    }
    // A fresh dummy: the wrapped track and the offset belong to one request of the proxy.
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control*) override {}
    void CommitValue(TimeValue) override {}
    void RestoreValue(TimeValue) override {}
    Control* GetPositionController() override { return nullptr; }
    Control* GetRotationController() override { return nullptr; }
    Control* GetScaleController() override { return nullptr; }
    BOOL SetPositionController(Control*) override { return FALSE; }
    BOOL SetRotationController(Control*) override { return FALSE; }
    BOOL SetScaleController(Control*) override { return FALSE; }
    BOOL IsLeaf() override { return TRUE; }
    BOOL IsKeyable() override { return FALSE; }
    BOOL IsReplaceable() override { return FALSE; }
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return FALSE; }
    // The wrapped track's value (or the value handed in without one) plus the offset, whatever the method.
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    // Absolute: the offset is taken off the caller's value in place, then the wrapped track gets it. Relative: the
    // change goes to the wrapped track unchanged.
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    BOOL InheritsParentTransform() override { return TRUE; }
    BOOL CanApplyEaseMultCurves() override { return FALSE; }

private:
    Control* wrapped = nullptr;
    std::shared_ptr<ReferenceMaker*> wrappedToken;
};

ClassDesc2* GetDummyFloatDesc();
