// StaticRotation: a constant rotation track. Relative reads pre-rotate the matrix they are given (R(q) x val);
// relative sets take an angle-axis rotation applied after the current one (value x Quat(aa)).
#pragma once

#include "controllers/staticfloat.h"

inline constexpr Class_ID STATICROTATION_CLASS_ID(0x45596D56, 0x1E847B47);

class StaticRotation : public StaticControl<StaticRotation, Quat> {
public:
    static constexpr SClass_ID kSuperClass = CTRL_ROTATION_CLASS_ID;
    static constexpr Class_ID kClassID = STATICROTATION_CLASS_ID;
    static constexpr UINT kNameStringId = 143;

    explicit StaticRotation(BOOL loading = FALSE) {}

    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValueLocalTime(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    void* CreateTempValue() override;
    void DeleteTempValue(void* val) override;
    void ApplyValue(void* val, void* delta) override;
    void MultiplyValue(void* val, float m) override;

    StaticRollupBase* CreateRollup();
};

using StaticRotationRestore = StaticRestore<StaticRotation, Quat>;

ClassDesc2* GetStaticRotationDesc();
