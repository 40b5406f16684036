// DummyControl: the base of the stand-in tracks of the gimbal rotation proxy (DummyFloat, DummyRotation). Such a
// track keeps no references, no parameter block, no sub-animatables and no saved state; it is not keyable, not
// replaceable, takes no ease or multiplier curves and copies nothing. A track adds its class ids and its value.
#pragma once

#include <orvane/control.h>

class DummyControl : public Control {
public:
    // ---- Animatable
    void DeleteThis() override { delete this; }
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

    // ---- Control
    void Copy(Control*) override {}
    BOOL IsKeyable() override { return FALSE; }
    BOOL IsReplaceable() override { return FALSE; }
    BOOL CanApplyEaseMultCurves() override { return FALSE; }
};
