// DummyFloat: a float track that stands in for a real Euler angle track inside the gimbal rotation proxy. It reads
// and writes the wrapped track shifted by an angle offset; it keeps no references, no parameter block and no saved
// state, and it is not offered to users.
#pragma once

#include "controllers/dummycontrol.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>

#include <memory>

inline constexpr Class_ID DUMMYFLOAT_CLASS_ID(0x45596D56, 0x1E847B67);

class DummyFloat : public DummyControl {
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
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    Class_ID ClassID() override { return DUMMYFLOAT_CLASS_ID; }
    // A fresh dummy: the wrapped track and the offset belong to one request of the proxy.
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    // The wrapped track's value (or the value handed in without one) plus the offset, whatever the method.
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    // Absolute: the offset is taken off the caller's value in place, then the wrapped track gets it. Relative: the
    // change goes to the wrapped track unchanged.
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;

private:
    Control* wrapped = nullptr;
    std::shared_ptr<ReferenceMaker*> wrappedToken;
};

ClassDesc2* GetDummyFloatDesc();
