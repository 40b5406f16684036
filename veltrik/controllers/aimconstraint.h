// AimConstraint, "Aim Constraint": a rotation controller that turns its node so that one chosen local axis points at
// a target node.
//
// The rotation is the smallest swing that takes a chosen axis of a reference frame onto the direction of the
// target, so no up vector is needed. The reference frame is the world's axes, the parent's axes or the axes of an
// align node, always placed at the node's own position. The controller draws a view line toward the target. It is
// not keyable: its whole state lives in parameter block 0.
//
// Also here: the pieces the stretch constraint shares with it (the view line and the dependency test of its node
// parameters).
#pragma once

#include "paramreads.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/paramblock.h>
#include <orvane/paramblockwidget.h>

class AimConstraintRollup;
class INode;
class ViewExp;

namespace Ui {
class AimConstraintRollout;
}

inline constexpr Class_ID AIMCONSTRAINT_CLASS_ID(0x45596D56, 0x1E847B39);

class AimConstraint : public Control, public ILockedTrackImp {
public:
    // Parameters of block 0 ("params"); none is animatable.
    enum ParamIDs : ParamID {
        ac_target = 0,
        ac_use_target = 1,
        ac_aim_axis = 2,
        ac_aim_axis_flip = 3,
        ac_align_axis = 4,
        ac_align_axis_flip = 5,
        ac_align = 6,  // 0 World, 1 Parent, 2 Node
        ac_align_node = 7,
        ac_viewline_length = 8,
        ac_viewline_length_abs = 9,
    };
    enum AlignType { kAlignWorld = 0, kAlignParent = 1, kAlignNode = 2 };

    // Unless loading: the parameter block. When loading it comes from the scene file.
    explicit AimConstraint(BOOL loading = FALSE);
    ~AimConstraint() override;

    // ---- Animatable
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return Control::GetInterface(id); }
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_ROTATION_CLASS_ID; }
    Class_ID ClassID() override { return AIMCONSTRAINT_CLASS_ID; }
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
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control*) override {}
    BOOL IsLeaf() override { return FALSE; }
    BOOL IsKeyable() override { return FALSE; }
    BOOL ChangeParents(TimeValue, const Matrix3&, const Matrix3&, const Matrix3&) override { return TRUE; }
    // Relative: the value (the node's parent and position so far) becomes the aim rotation times the align frame;
    // absolute: the aim quaternion alone.
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue, void*, int = 1, GetSetMethod = CTRL_ABSOLUTE) override {}
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;

    // The aim quaternion at t in the frame built from parent (the cached parent matrix's role); frame receives the
    // align frame with the align-axis turn applied when the aim step runs.
    Quat ComputeAim(TimeValue t, const Matrix3& parent, Matrix3& frame, Interval& valid);

    // Refreshes the open rollup's enabled states at t.
    void RefreshRollup(TimeValue t);

    IParamBlock2* pblock = nullptr;
    // While the rollup is up: the host's interface of the Motion-panel edit, and the rollup (which clears the
    // pointer when it goes).
    IObjParam* ip = nullptr;
    AimConstraintRollup* rollup = nullptr;
    // The parent matrix of the last relative evaluation (identity before any); absolute evaluations aim in it,
    // refreshing it first from the node that holds the constraint (see RefreshParent).
    Matrix3 cachedParent;

private:
    // Brings cachedParent up to the node that holds this constraint at t by asking for that node's transform: an
    // absolute read so gives the same value whether or not the node was evaluated since the scene was built,
    // loaded or changed. Without such a node the cache stays. While a keeper of many times answers the node's
    // transform, the node's transform controller evaluates on the parent matrix instead (not re-entered).
    void RefreshParent(TimeValue t);
    bool refreshingParent = false;

    // What the aim reads of the block, kept while the block is unchanged.
    struct AimReads {
        Veltrik::BlockReads block;
        Veltrik::KeptParam<INode*> target, alignNode;
        Veltrik::KeptParam<int> useTarget, align, alignAxis, alignFlip, aimAxis, aimFlip;
    };
    const AimReads& Reads();
    AimReads reads;
};

class AimConstraintRollup : public OrvaneSDK::QOrvaneParamBlockWidget {
    Q_OBJECT

public:
    explicit AimConstraintRollup(AimConstraint* owner, QWidget* parent = nullptr);
    ~AimConstraintRollup() override;

    // Remembers the owner, binds the widgets and puts the node context menus on the two node buttons.
    void SetParamBlock(ReferenceMaker* owner, IParamBlock2* paramBlock) override;
    void UpdateUI(TimeValue t) override;
    void UpdateParameterUI(TimeValue t, ParamID paramId, int tabIndex) override;
    // The target button follows use_target, the align-node button align Node.
    void RefreshEnabled(TimeValue t);
    void DetachOwner() { owner = nullptr; }
    AimConstraint* Owner() const { return owner; }
    Ui::AimConstraintRollout* Form() const { return ui; }

private:
    Ui::AimConstraintRollout* ui = nullptr;
    AimConstraint* owner = nullptr;
};

ClassDesc2* GetAimConstraintDesc();

namespace Veltrik::AimLine {

// The view line from node's world position toward target at t: length units long when absolute, else length
// percent of the distance. False (nothing to draw) without a node or a target, or for a length of 0 or less.
bool ViewLine(INode* node, INode* target, float length, bool absolute, TimeValue t, Point3& from, Point3& to);
// Draws the line in world space in the host's user-interface colour 36 as one open two-point polyline; 1 when
// drawn, 0 without a graphics window.
int DrawViewLine(ViewExp* vpt, const Point3& from, const Point3& to);

// The dependency test of a node parameter: true when node depends on owner (the constrained node itself, its
// children, anything owner drives), so that taking it would close a loop. False for null.
bool DependsOn(INode* node, ReferenceTarget* owner);

// The title of a rollup, through the Qt translator.
void SetRollupTitle(MSTR& title, const char* context, const char* text);

}  // namespace Veltrik::AimLine
