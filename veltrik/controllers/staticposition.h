// StaticPosition: a constant position track. Relative reads pre-translate the matrix they are given, so the offset
// applies in that matrix's own frame; relative sets add to the position.
#pragma once

#include "controllers/staticfloat.h"

inline constexpr Class_ID STATICPOSITION_CLASS_ID(0x45596D56, 0x1E847B50);

class StaticPosition : public StaticControl<StaticPosition, Point3> {
public:
    static constexpr SClass_ID kSuperClass = CTRL_POSITION_CLASS_ID;
    static constexpr Class_ID kClassID = STATICPOSITION_CLASS_ID;
    static constexpr UINT kNameStringId = 142;

    explicit StaticPosition(BOOL loading = FALSE) {}

    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValueLocalTime(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    void* CreateTempValue() override;
    void DeleteTempValue(void* val) override;
    void ApplyValue(void* val, void* delta) override;
    void MultiplyValue(void* val, float m) override;

    StaticRollupBase* CreateRollup();
};

using StaticPositionRestore = StaticRestore<StaticPosition, Point3>;

ClassDesc2* GetStaticPositionDesc();
