// StaticScale: a constant scale track (scale factors and the orientation of their axes). Relative reads apply the
// scaling to the matrix they are given; relative sets multiply the factors and turn the axes.
#pragma once

#include "controllers/staticfloat.h"

#include <orvane/decomp.h>

inline constexpr Class_ID STATICSCALE_CLASS_ID(0x45596D56, 0x1E847B48);

class StaticScale : public StaticControl<StaticScale, ScaleValue> {
public:
    static constexpr SClass_ID kSuperClass = CTRL_SCALE_CLASS_ID;
    static constexpr Class_ID kClassID = STATICSCALE_CLASS_ID;
    static constexpr UINT kNameStringId = 144;

    explicit StaticScale(BOOL loading = FALSE) {}

    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValueLocalTime(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    void* CreateTempValue() override;
    void DeleteTempValue(void* val) override;
    void ApplyValue(void* val, void* delta) override;
    void MultiplyValue(void* val, float m) override;

    StaticRollupBase* CreateRollup();
};

using StaticScaleRestore = StaticRestore<StaticScale, ScaleValue>;

ClassDesc2* GetStaticScaleDesc();
