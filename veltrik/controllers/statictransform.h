// StaticTransform: a transform controller holding one fixed matrix, the node's transform relative to its parent.
// The move, rotate and scale tools reach it through SetValue with a SetXFormPacket, relinking through
// ChangeParents (which keeps the world transform, also while locked), and its rollup edits the matrix as position,
// Euler rotation in degrees and scale in percent.
#pragma once

#include "controllers/staticfloat.h"

inline constexpr Class_ID STATICTRANSFORM_CLASS_ID(0x45596D56, 0x1E847B49);

class StaticTransform : public StaticControl<StaticTransform, Matrix3> {
public:
    static constexpr SClass_ID kSuperClass = CTRL_MATRIX3_CLASS_ID;
    static constexpr Class_ID kClassID = STATICTRANSFORM_CLASS_ID;
    static constexpr UINT kNameStringId = 145;

    explicit StaticTransform(BOOL loading = FALSE) {}

    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    // val is a SetXFormPacket.
    void SetValueLocalTime(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    BOOL ChangeParents(TimeValue t, const Matrix3& oldP, const Matrix3& newP, const Matrix3& tm) override;
    // The other controller's transform relative to its parent, at the current time.
    void Copy(Control* from) override;
    void* CreateTempValue() override;
    void DeleteTempValue(void* val) override;
    void ApplyValue(void* val, void* delta) override;
    void MultiplyValue(void* val, float m) override;

    // Replaces one component of the matrix, as the rollup shows it: 0-2 position, 3-5 Euler angles (XYZ, in
    // degrees), 6-8 scale factors (in percent). The matrix is rebuilt from position, rotation and scale, so a
    // mirroring is lost.
    void SetTransformComponent(int index, float v);

    StaticRollupBase* CreateRollup();

private:
    // Stores a new matrix as one edit: undo record, value, rollup, dependents.
    void StoreMatrix(const Matrix3& m);
};

using StaticTransformRestore = StaticRestore<StaticTransform, Matrix3>;

ClassDesc2* GetStaticTransformDesc();
