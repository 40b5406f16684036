// FloatExposeTM: a float read from the transform of a node (the expose node): a position component, an Euler
// angle in a chosen axis order, an axis scale, the distance from the reference, or the twist about an axis. The
// transform is taken in world space or relative to a reference (the node's parent, or a local reference node, or
// nothing). The number is then multiplied by weight and shifted by offset. The value cannot be set.
//
// Units: positions and distances in scene units, angles in radians, scales as factors (1 = unscaled).
#pragma once

#include "controllers/floatoperation.h"

class INode;

inline constexpr Class_ID FLOATEXPOSETM_CLASS_ID(0x45596D56, 0x1E847B41);

// Refuses a node that depends on the controller (the node whose track it drives, or anything its evaluation
// passes through) for either node parameter; clearing a node is always allowed.
class FloatExposeTMValidator : public PBValidator {
public:
    BOOL Validate(PB2Value&) override { return FALSE; }
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex) override;
};

class FloatExposeTM : public ParamFloatControl<FloatExposeTM> {
public:
    enum ParamIDs : ParamID { fe_expose_node = 0, fe_local_reference_node = 1, fe_use_parent = 2, fe_type = 3,
                              fe_axis = 4, fe_axis_order = 5, fe_local_world = 6, fe_offset = 7, fe_weight = 8 };
    enum Type { kPosition, kRotation, kScale, kDistance, kQuaternion };
    enum Space { kLocal, kWorld };
    // The class leaves a clone's lock as constructed.
    static constexpr bool kCloneCopiesLock = false;

    explicit FloatExposeTM(BOOL loading = FALSE);

    // The number of `type` and `axis` read from tm (before weight and offset).
    static float Expose(const Matrix3& tm, int type, int axis, int axisOrder);

    void GetClassName(WStr& s) override;
    Class_ID ClassID() override { return FLOATEXPOSETM_CLASS_ID; }

    void Copy(Control*) override {}
    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValueLocalTime(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}

    // The dialog's enable states: the local reference node only without use_parent, the axis unless Distance, the
    // axis order only for Rotation.
    void UpdateDlgEnables();

    QtTrackDlg* OpenDialog(ParamDimensionBase* dim, const MCHAR* pname, HWND parent)
    {
        return Veltrik::TrackDlgCalls::OpenFloatExposeTMDlg(pblock, parent, dim, pname);
    }
    void DialogOpened() { UpdateDlgEnables(); }
    void ParamChangedInDialog(ParamID id)
    {
        if (id == fe_use_parent || id == fe_type)
            UpdateDlgEnables();
    }
};

ClassDesc2* GetFloatExposeTMDesc();
