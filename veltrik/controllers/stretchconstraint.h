// StretchConstraint, "Stretch Constraint": a transform controller that places its node at a start node, turns a chosen
// local axis toward an end node and scales the node along that axis by the distance to the end node against a rest
// length, squashing the two other axes.
//
// The orientation frame and the inherited scale each come from the world, the parent, the start node or the end
// node. The rest length is measured from the scene by ResetLength (the rollup button, the script interface) and
// by every pick of the start or end node, which joins the pick's undo step or, outside undo, records nothing. It
// draws a view line toward the end node. It is not keyable: its state lives in parameter block 0, whose stretch,
// squash and length are animatable.
//
// Scripts reach ResetLength through the mixin interface "StretchConstraint". Its interface id is the one of the
// transform constraint's "constraints" interface: look the interface up through the object, never by id alone.
#pragma once

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/fpublish.h>
#include <orvane/paramblock.h>
#include <orvane/paramblockwidget.h>

class INode;
class StretchConstraintRollup;
class ViewExp;

namespace Ui {
class StretchConstraintRollout;
}

inline constexpr Class_ID STRETCHCONSTRAINT_CLASS_ID(0x45596D56, 0x1E847B40);
inline constexpr Interface_ID ISTRETCHCONSTRAINT_INTERFACE_ID(0x45596D56, 0x1E847B45);

// ---------------------------------------------------------------- the script interface
class IStretchConstraint : public FPMixinInterface {
public:
    enum : FunctionID { kResetLength = 0 };

    FPInterfaceDesc* GetDesc() override;
    // Measures the distance to the end node and makes it the rest length (one undo step unless a hold is open).
    virtual void ResetLength() = 0;

protected:
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

// ---------------------------------------------------------------- the controller
class StretchConstraint : public Control, public ILockedTrackImp, public IStretchConstraint {
public:
    // Parameters of block 0 ("params").
    enum ParamIDs : ParamID {
        sc_start = 0,
        sc_use_start = 1,
        sc_end = 2,
        sc_use_end = 3,
        sc_aim_axis = 4,
        sc_aim_axis_flip = 5,
        sc_align_axis = 6,
        sc_align_axis_flip = 7,
        sc_align = 8,          // 0 World, 1 Parent, 2 Start, 3 End
        sc_inherit_scale = 9,  // the same choices
        sc_stretch_scale_active = 10,
        sc_stretch = 11,  // exponents, stored as fractions (1.0 is 100 %)
        sc_squash = 12,
        sc_length = 13,  // the rest length
        sc_viewline_length = 14,
        sc_viewline_length_abs = 15,
    };
    enum Source { kWorld = 0, kParent = 1, kStart = 2, kEnd = 3 };

    // Lengths below this count as this (a rest length of 0, an end node on the frame's origin).
    static constexpr float kMinLength = 0.001f;

    // Unless loading: the parameter block. When loading it comes from the scene file.
    explicit StretchConstraint(BOOL loading = FALSE);
    ~StretchConstraint() override;

    // ---- IStretchConstraint
    void ResetLength() override;
    // ResetLength's measuring alone: records only into a hold already open (a pick of start or end is recorded as
    // the pick is).
    void MeasureRestLength();

    // ---- Animatable
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    Class_ID ClassID() override { return STRETCHCONSTRAINT_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override;
    WStr SubAnimName(int) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override;

    // ---- references
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override;
    void SetReference(int, RefTargetHandle rtarg) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override
    {
        return REF_SUCCEED;
    }
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control* from) override;
    BOOL IsLeaf() override { return FALSE; }
    BOOL IsKeyable() override { return FALSE; }
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return TRUE; }
    // The value becomes stretch scale x aim rotation x align-axis turn x frame, placed at the start node; a relative
    // call takes the given matrix as the parent, an absolute one the identity.
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;

    // The matrix of GetValue for the parent matrix parent at t (measures the current length when it stretches).
    Matrix3 ComputeTM(TimeValue t, const Matrix3& parent, Interval& valid);
    // The scale factors along and across the aim axis for a distance len against the rest length rest with the
    // exponents stretch and squash: ((len / rest)^stretch, (rest / len)^squash). Both lengths count as at least
    // kMinLength. A factor that leaves the floats is held at the largest float (overflow) or the smallest normal
    // float (underflow); every other factor stays as computed.
    static void StretchFactors(float len, float rest, float stretch, float squash, float& along, float& across);

    void RefreshRollup(TimeValue t);

    IParamBlock2* pblock = nullptr;
    IObjParam* ip = nullptr;
    StretchConstraintRollup* rollup = nullptr;
    // The parent matrix of the last relative evaluation; an absolute evaluation resets it to the identity.
    Matrix3 cachedParent;
    // The last measured distance to the end node in the frame's units (at least kMinLength); what ResetLength
    // stores. Written only by stretching evaluations; not saved.
    float currentLength = 10.0f;
};

// ---------------------------------------------------------------- the rollup
class StretchConstraintRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit StretchConstraintRollup(StretchConstraint* owner, QWidget* parent = nullptr);
    ~StretchConstraintRollup() override;

    // Remembers the owner, binds the widgets and puts the node context menus on the start and end buttons.
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID paramId, int tabIndex) override;
    // start follows use_start, end use_end, the stretch widgets stretch_scale_active.
    void RefreshEnabled(TimeValue t);
    void DetachOwner() { owner = nullptr; }
    StretchConstraint* Owner() const { return owner; }
    Ui::StretchConstraintRollout* Form() const { return ui; }

public slots:
    void ResetLength();

private:
    Ui::StretchConstraintRollout* ui = nullptr;
    StretchConstraint* owner = nullptr;
};

ClassDesc2* GetStretchConstraintDesc();
