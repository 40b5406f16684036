// What the control helper and the control shape publish and edit alike: the script interface "interface" (type,
// gizmoPos, gizmoRot, gizmoScale, gizmoTM, selector_face_sel), the gizmo edited by the host's sub-object move,
// rotate and scale tools at level 1, and the six command modes of an edit.
//
// - IGizmoSelector reads and writes the type (parameter 0) and the gizmo matrix (parameter 1) of the block the owner
//   answers from GizmoBlock(), always at time 0; without a block the getters answer -1, the identity's parts or an
//   identity matrix, and the setters do nothing. The face-camera switch (parameter 14) steers rotate and scale.
// - Each owner derives its own interface (own id and descriptor) from it and answers the face selection itself.
// - GizmoSelectorInterface builds the properties of such an interface; FillShapeTypeEnum gives its enumeration 0
//   the script names of the shape types once the descriptor exists.
// - AddControlShapeParams declares the parameters both blocks share, so that their layouts cannot drift apart.
#pragma once

#include <orvane/bitarray.h>
#include <orvane/fpublish.h>
#include <orvane/modes.h>
#include <orvane/paramblock.h>

class IParamBlock2;
class IObjParam;
class BaseObject;

class IGizmoSelector : public FPMixinInterface {
public:
    enum FunctionId {
        fnGetType = 0, fnSetType, fnGetGizmoPos, fnSetGizmoPos, fnGetGizmoRot, fnSetGizmoRot,
        fnGetGizmoScale, fnSetGizmoScale, fnGetGizmoTM, fnSetGizmoTM, fnGetSelectorFaceSel, fnSetSelectorFaceSel,
    };

    // The shape type (parameter 0 at time 0); -1 without a parameter block. SetType stores any integer.
    virtual int GetType();
    virtual void SetType(int type);
    // The gizmo matrix's translation, rotation, scale factors and whole matrix (parameter 1 at time 0).
    virtual Point3 GetGizmoPos();
    virtual void SetGizmoPos(Point3 p);
    virtual Quat GetGizmoRot();
    virtual void SetGizmoRot(Quat q);
    virtual Point3 GetGizmoScale();
    virtual void SetGizmoScale(Point3 s);
    virtual Matrix3 GetGizmoTM();
    virtual void SetGizmoTM(Matrix3 m);
    // The chosen polygons of the selector node; the setter is one undo step "Selector Face Selection".
    virtual BitArray GetSelectorFaceSel() = 0;
    virtual void SetSelectorFaceSel(BitArray sel) = 0;

protected:
    // The owner's parameter block that holds the type and the gizmo, or null.
    virtual IParamBlock2* GizmoBlock() = 0;
    // The gizmo at time 0 (identity without a block) and storing it back at time 0 (nothing without a block).
    Matrix3 ReadGizmo();
    void WriteGizmo(const Matrix3& g);
    // The host's sub-object tools applied to the gizmo (nothing without a block).
    void MoveGizmo(const Matrix3& partm, const Matrix3& tmAxis, const Point3& val);
    void RotateGizmo(const Matrix3& partm, const Matrix3& tmAxis, const Quat& val);
    void ScaleGizmo(const Matrix3& partm, const Matrix3& tmAxis, const Point3& val);

    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

// The properties of a gizmo-and-selector interface with the given id on the class, its type property of
// enumeration 0 (left empty: fill it with FillShapeTypeEnum once the descriptor is built).
FPInterfaceBuilder GizmoSelectorInterface(Interface_ID id, ClassDesc* cd);
void FillShapeTypeEnum(FPInterfaceDesc& desc);

// Parameters 0 .. 24 of the control helper's block (ControlHelperParam), which the control shape's block holds
// alike: the type (its accessor given), the gizmo, the shape's values and the selector's, these in selectorMap.
PBBuilder& AddControlShapeParams(PBBuilder& b, MapID selectorMap, PBAccessor* typeAccessor);

// The six command modes shared by every object of one class while one is edited (all null otherwise).
struct GizmoEditModes {
    MoveModBoxCMode* move = nullptr;
    RotateModBoxCMode* rotate = nullptr;
    UScaleModBoxCMode* uscale = nullptr;
    NUScaleModBoxCMode* nuscale = nullptr;
    SquashModBoxCMode* squash = nullptr;
    SelectModBoxCMode* select = nullptr;

    // Makes the modes for obj (dropping first any left by an edit that was never closed).
    void Create(BaseObject* obj, IObjParam* ip);
    // Removes the modes from the host and frees them.
    void Drop(IObjParam* ip);
    // The modes of a sub-object level: the transform tools at 1, selection at 2; modes unchanged at other levels.
    void ForLevel(int level, XFormModes& modes) const;
};
