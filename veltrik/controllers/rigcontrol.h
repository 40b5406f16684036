// RigControl, "Rig Transform": the transform controller of every control node of a rig.
//
// The node's transform is composed of an offset matrix (the control's rest placement relative to its parent, not
// animated) and three animatable sub-controllers for position, rotation and scale (the rotation an Euler
// RotationXYZ when the controller is made). Keys live only in the sub-controllers, so a control at zero position,
// zero rotation and 100 % scale sits at its rest placement.
//
// Options (parameter block 0): independent_offset applies the offset's translation, rotation and scale each under
// the matching sub-controller; straight_scale keeps inherited scale along the control's own axes; figure_mode shows
// the rest placement and turns interactive edits into edits of the offset (switched for the whole rig at once);
// connect_mirror_offset copies every offset edit, mirrored, to the mirror partner's offset. A right-side control
// transformed together with its selected left-side partner in the Local coordinate system takes the mirrored move
// or rotation.
//
// Scripts reach the offset and figure mode through the mixin interface IRigControl ("interface").
//
// An evaluation keeps what its position, rotation and scale answered, with their validity, where they are the
// host's key-frame tracks and a RotationXYZ of key-frame angle tracks: at another time inside that validity, with
// the tracks' stamp (orvane/trackedits.h) where it was, it answers from its own lines without reading them, to the
// bit what reading them would give.
//
// A rotation or position write under a parent with shear or unequal scale keeps the control's own scale (see
// PartsKeepingScale below and docs/controllers.md); a sheared matrix written is taken apart exactly.
//
// Runs of world matrices (IKeyRun, orvane/keyrun.h: XFORM_SET packets at increasing times) give the keys SetValue
// would give packet after packet in animate mode, to the bit (under a parent with shear or unequal scale by
// writing them packet after packet): every packet is taken apart once with the block read
// once, and the position and scale tracks and the three angle tracks of a RotationXYZ take one run each. The
// angles follow the same reference as key by key (the tracks' value at the key's time: an old key there, the key
// written before where no old key follows); where that reference would need the tracks' interpolation between a
// key just written and an old one, and for anything but plain key-frame tracks, the writes go key by key.
#pragma once

#include "paramreads.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/fpublish.h>
#include <orvane/keyrun.h>
#include <orvane/paramblock.h>
#include <orvane/trackedits.h>

#include <cstdint>
#include <memory>
#include <vector>

class INode;
class Modifier;
class RigControlRollup;
class RigControlTransformRollup;

inline constexpr Class_ID RIGCONTROL_CLASS_ID(0x45596D56, 0x1E847B58);
// The id of the script interface equals the class id.
inline constexpr Interface_ID IRIGCONTROL_INTERFACE_ID(0x45596D56, 0x1E847B58);

// ---------------------------------------------------------------- the script interface
class IRigControl : public FPMixinInterface {
public:
    // Getter and setter ids of the five properties.
    enum : FunctionID {
        kGetOffsetPos = 0,
        kSetOffsetPos = 1,
        kGetOffsetRot = 2,
        kSetOffsetRot = 3,
        kGetOffsetScale = 4,
        kSetOffsetScale = 5,
        kGetOffsetTM = 6,
        kSetOffsetTM = 7,
        kGetFigureMode = 8,
        kSetFigureMode = 9,
    };

    FPInterfaceDesc* GetDesc() override;

    virtual Point3 GetOffsetPos() = 0;
    virtual void SetOffsetPos(Point3 p) = 0;
    virtual Quat GetOffsetRot() = 0;
    virtual void SetOffsetRot(Quat q) = 0;
    virtual Point3 GetOffsetScale() = 0;
    virtual void SetOffsetScale(Point3 s) = 0;
    virtual Matrix3 GetOffsetTM() = 0;
    virtual void SetOffsetTM(Matrix3 tm) = 0;
    virtual BOOL GetFigureMode() = 0;
    virtual void SetFigureMode(BOOL on) = 0;

protected:
    // Any other id answers FPS_NO_SUCH_FUNCTION; a setter called without its argument throws FPParamsOutOfRange.
    FPStatus _dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p) override;
};

// ---------------------------------------------------------------- the controller
class RigControl : public Control,
                   public IRigControl,
                   public ILockedTrackImp,
                   public TimeChangeCallback,
                   public IKeyRun {
public:
    // Parameters of block 0 ("params"); ids 4 to 11 are not used.
    enum ParamIDs : ParamID {
        rc_figure_mode = 0,
        rc_offset_tm = 1,
        rc_independent_offset = 2,
        rc_straight_scale = 3,
        rc_connect_mirror_offset = 12,
    };
    // References and sub-animatables have the same numbers.
    enum Refs { kRefParams = 0, kRefPosition = 1, kRefRotation = 2, kRefScale = 3, kNumRefs = 4 };

    // Unless loading: the parameter block, a default position controller, a RotationXYZ and a default scale
    // controller. When loading the references come from the scene file.
    explicit RigControl(BOOL loading = FALSE);
    ~RigControl() override;

    // ---- IRigControl
    Point3 GetOffsetPos() override;
    void SetOffsetPos(Point3 p) override;
    Quat GetOffsetRot() override;
    void SetOffsetRot(Quat q) override;
    Point3 GetOffsetScale() override;
    void SetOffsetScale(Point3 s) override;
    Matrix3 GetOffsetTM() override;
    void SetOffsetTM(Matrix3 tm) override;
    BOOL GetFigureMode() override;
    // Switches figure mode for every rig control of this control's rig (and for this one in any case).
    void SetFigureMode(BOOL on) override;

    // ---- Animatable
    BaseInterface* GetInterface(Interface_ID id) override;
    void* GetInterface(ULONG id) override;
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    Class_ID ClassID() override { return RIGCONTROL_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    int NumSubs() override { return kNumRefs; }
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    BOOL AssignController(Animatable* control, int subAnim) override;
    BOOL CanAssignController(int subAnim) override { return subAnim >= 1 && subAnim <= 3 ? TRUE : FALSE; }
    int SubNumToRefNum(int subNum) override { return subNum; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override;

    // ---- references
    int NumRefs() override { return kNumRefs; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    // The kind each sub-controller's reference takes from a file, as AssignController demands.
    SClass_ID LoadedRefSuperClass(int i) override
    {
        return i == kRefPosition ? CTRL_POSITION_CLASS_ID
               : i == kRefRotation ? CTRL_ROTATION_CLASS_ID
               : i == kRefScale   ? CTRL_SCALE_CLASS_ID
                                  : 0;
    }
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control* from) override;
    void CommitValue(TimeValue) override {}
    void RestoreValue(TimeValue) override {}
    Control* GetPositionController() override { return position; }
    Control* GetRotationController() override;
    Control* GetScaleController() override { return scale; }
    BOOL SetPositionController(Control* c) override { return AssignController(c, kRefPosition); }
    BOOL SetRotationController(Control* c) override { return AssignController(c, kRefRotation); }
    BOOL SetScaleController(Control* c) override { return AssignController(c, kRefScale); }
    BOOL IsLeaf() override { return FALSE; }
    BOOL IsKeyable() override { return FALSE; }
    BOOL ChangeParents(TimeValue t, const Matrix3& oldP, const Matrix3& newP, const Matrix3& tm) override;
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    BOOL InheritsParentTransform() override { return FALSE; }
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;

    // ---- IKeyRun: see the top of this file. False, having written nothing, for times not strictly increasing.
    bool SetKeyRun(const TimeValue* times, const void* values, int count) override;

    // A key of SetRotationKeys: under a rigid parent (rigid), the rotation relative to the packet's parent (rows: a
    // rotation, perhaps with row scales), the position and scale being the tracks' own at the key's time; otherwise
    // the XFORM_SET packet itself.
    struct RotationKey {
        bool rigid = false;
        Matrix3 rotation;
        SetXFormPacket packet;
    };
    // The keys of XFORM_SET packets, some given by their rotation alone: those keys' position and scale are the
    // tracks' values at their times and their rotation key the rotation's with the offset's rotation taken out (no
    // evaluation of the node, no decomposition), equal to the packets' parts within float rounding; the other keys'
    // parts are the packets' to the bit. Written as SetKeyRun (asRun, times strictly increasing) or SetValue key
    // after key (not asRun) write packets; every key's parts are taken before the first is written. False, having
    // written nothing, where rotation keys are not the packets' parts: figure mode, the block not kept plain, a
    // rotation key with an offset that is not rigid or a scale with unequal factors along turned axes, position or
    // scale tracks that are not plain key-frame tracks, a rotation controller that is not a RotationXYZ, a rotation
    // that is mirrored; also for a packet that is not XFORM_SET and times not increasing for a run. True, having
    // written nothing, while locked (as the packets would). A packet under a parent with shear or unequal scale
    // (MayKeepScale) takes its parts from what the keys before it left: packets alone are then written as SetValue
    // writes them, one after the other (in animate mode for a run); together with rigid keys, false.
    bool SetRotationKeys(const TimeValue* times, const RotationKey* keys, int count, bool asRun);

    // ---- TimeChangeCallback (registered while the rollups are open)
    void TimeChanged(TimeValue t) override { RefreshRollups(); }

    // ---- the rest of the system
    // Mirror lookup for an interactive transform at t: true when this right-side control is transformed together
    // with its selected partner in the Local coordinate system; the axes are -1 when their mirroring is off.
    bool GetMirrorAxes(TimeValue t, int& posAxis, int& rotAxis);
    // Sets offsetTM (time 0); with connect_mirror_offset the partner's offset takes the mirrored change, unless the
    // edit is interactive and the partner is selected (the host transforms it itself then).
    void StoreOffsetTM(const Matrix3& tm, bool interactive);
    // The rig-wide walks from this control's rig root (nothing beyond this control without a node).
    void SetFigureModeForRig(int on);
    void SetConnectMirrorOffsetForRig(int on);
    // One transform component from the rollups: 0-2 position, 3-5 Euler angles in degrees (XYZ), 6-8 scale in
    // percent; of the sub-controllers (offsetMode false) or of offsetTM (true).
    static void SetTransformComponent(RigControl* rc, int component, float value, bool offsetMode, TimeValue t);
    // Shows the rollups of the sub-controller chosen by editedSubIndex below this controller's.
    void ShowSubControllerUI();
    // Refreshes the open rollups.
    void RefreshRollups();
    void RefreshTransformRollup();
    void RefreshOffsetRollup();
    void RefreshRigRollup();

    static void SetCanMirror(int on) { canMirror = on; }
    static int CanMirror() { return canMirror; }

    // Mirror lookup allowed (the IK/FK chains switch it off around their own transform edits).
    static int canMirror;
    // Keeps the connect_mirror_offset accessor from starting a second rig walk while its own walk runs.
    static int connectGuard;
    // Which sub-controller's rollups are shown: 0 position, 1 rotation, 2 scale; kept from one selection to the next.
    static int editedSubIndex;

    // While the rollups are open: the host's interface and the flags of BeginEditParams.
    IObjParam* ip = nullptr;
    ULONG editFlags = 0;
    // The sub-controller whose rollups are open below this controller's (null once it is deleted: an undo can take
    // it out of this controller behind the rollups' back).
    Control* editedSub = nullptr;
    // The open rollups of maps 0, 1 and 2; each clears its pointer when it goes.
    RigControlTransformRollup* transformRollup = nullptr;
    RigControlTransformRollup* offsetRollup = nullptr;
    RigControlRollup* rigRollup = nullptr;

    // What an evaluation reads of this object starts a cache line: the sub-controllers, the block, then what is
    // kept of the block (EvalReads), so that a rig of many controls touches few lines per control and time.
    alignas(64) Control* position = nullptr;
    Control* rotation = nullptr;
    Control* scale = nullptr;
    IParamBlock2* pblock = nullptr;

private:
    Control* LiveEditedSub();
    void SetEditedSub(Control* c);
    bool ReadBool(ParamID id);
    Matrix3 ReadOffset(TimeValue t);
    void WalkRig(ParamID id, int value);

    // What XFORM_SET writes into the sub-controllers for a world matrix under a parent, with the block's values
    // read (the offset's rotation and scale taken apart once for any number of packets).
    struct SetReads {
        Matrix3 offset;
        Matrix3 offsetRotation;
        Matrix3 offsetScale;
        bool independent = false;
        bool straight = false;
    };
    static void PartsForSet(const SetReads& r, const SetXFormPacket& packet, Point3& pos, Quat& q, ScaleValue& sv);
    // The matrix the rotation and scale tracks apply onto (the packet's parent with the offset's part below them),
    // without its translation.
    static Matrix3 LinearPartUnder(const SetReads& r, const SetXFormPacket& packet);
    // Whether an XFORM_SET may keep the control's own scale (PartsKeepingScale): straight scale off, a written
    // matrix whose rows are perpendicular (what a rotation write builds) and a parent that carries shear or unequal
    // scale onto the control. Under a rotation with one scale factor, and for a sheared matrix, never.
    static bool MayKeepScale(const SetReads& r, const SetXFormPacket& packet);
    // An XFORM_SET with perpendicular rows that leaves the node's row lengths as they are (a rotation write, or a
    // position write on a node without shear) under a parent with shear or unequal scale, where the world matrix
    // cannot be met exactly with the own scale the tracks hold at t: the rotation q that gives the node the packet's rotation (that of its polar decomposition) with that
    // scale sv kept; the tracks' own rotation and scale where the packet's rotation is the node's within 1e-6 (a
    // rotation or position written back). exact is the scale PartsForSet gave. False, q and sv untouched, for any
    // other packet: PartsForSet's parts stand.
    bool PartsKeepingScale(TimeValue t, const SetReads& r, const SetXFormPacket& packet, const ScaleValue& exact,
                           Quat& q, ScaleValue& sv);
    // Writes parts taken before any write key after key, each key's position, rotation and scale in SetValue's order.
    void WritePartsKeyByKey(const std::vector<TimeValue>& kt, const std::vector<Point3>& pos,
                            const std::vector<Quat>& rot, const std::vector<ScaleValue>& scl);
    // Writes parts taken before any write: one run per track where every track takes runs to the bit (and every
    // part is a number), else key after key in SetValue's order. times strictly increasing.
    void WritePartsRun(const std::vector<TimeValue>& kt, const std::vector<Point3>& pos, const std::vector<Quat>& rot,
                       const std::vector<ScaleValue>& scl);

    // What an evaluation reads of the block, kept while the block is unchanged. Where the offset and the three
    // options are stored values (as the block is made: no controller, no accessor), plain is set and the fields
    // hold them, the independent offset already split into its parts (DecomposeTMFast); otherwise every
    // evaluation reads them through the kept reads below, as the block answers.
    //
    // With them, what the sub-controllers answered at the last evaluation (see KeepSubs below): together with the
    // block's mark and the options, the first two lines of the evaluation's data; the independent offset's parts
    // fill the third and the offset the fourth, so that a control whose tracks hold still answers from three lines
    // of its own.
    struct EvalReads {
        Veltrik::BlockReads block;
        bool plain = false;
        bool figureMode = false, independent = false, straight = false;
        // The sub-controllers' answers are kept (subsKept), and which of them there were.
        bool subsKept = false, subsHasPos = false, subsHasRot = false, subsHasScale = false;
        // TrackEditStamp when they were read, and the validity they answered with.
        std::uint64_t subsStamp = 0;
        Interval subsValid;
        Point3 subsPos;
        float subsAngles[3] = {0.0f, 0.0f, 0.0f};
        ScaleValue subsScale;
        int subsOrder = 0;
        // The independent offset's parts as the evaluation multiplies them in, made once per change of the block
        // and held in one line: its position; its rotation's matrix QuatToTM as rows and flags (its translation is
        // zero); its stretch factors, whose matrix ScaleValueToTM is their diagonal (SetScale) where the stretch
        // has no turned axis, as DecomposeTMFast gives a rigid or axis-scaled offset (offsetStretchTurned false).
        // Then the offset itself, and the whole stretch for a turned axis, read only then.
        Point3 offsetPos;
        Point3 offsetRotRows[3];
        std::uint8_t offsetRotFlags = 0;
        bool offsetStretchTurned = false;
        Point3 offsetStretch;
        alignas(16) Matrix3 offset;
        ScaleValue offsetScale;
        Veltrik::KeptParam<Matrix3> offsetRead;
        Veltrik::KeptParam<int> figureRead, independentRead, straightRead;
    };
    const EvalReads& Reads();
    // The sub-controllers' answers can be kept when every one of them is a host key-frame track (position, scale)
    // or a RotationXYZ of key-frame angle tracks (or missing): whatever changes what they answer then moves
    // TrackEditStamp (orvane/trackedits.h), messages on or off. What a kept answer stands for is applied exactly as
    // the sub-controller applies it itself: the position with PreTranslate, the rotation as
    // RotationXYZ::AnglesMatrixOf(order, angles) * m, the scale as the key-frame scale track does (PreScale along
    // the local axes, ApplyScaling with a turned axis). KeepSubs reads them anew at t (false where they cannot be
    // kept: the caller evaluates them as they are).
    bool SubsKeepable();
    bool KeepSubs(TimeValue t);
    // The set reads of a block kept plain (r), the offset read at t: what SetKeyRun and SetRotationKeys take the
    // parts of their keys with.
    SetReads PlainSetReads(const EvalReads& r, TimeValue t);
    EvalReads reads;
    // SubsKeepable's answer, and the stamp it holds for (after the evaluation's lines: read only when the tracks'
    // stamp moved).
    struct KeptCover {
        std::uint64_t stamp = 0;
        bool keepable = false;
    } keptCover;

    // The independent offset's parts where the offset is not kept plain (DecomposeTMFast: its position, and the
    // matrices of its rotation and stretch as in EvalReads), split again only when the offset's value changed.
    struct OffsetParts {
        float rows[12] = {};
        Point3 pos;
        Matrix3 rotTM;
        Matrix3 scaleTM;
        bool known = false;
    } offsetParts;
    const OffsetParts& SplitOffset(const Matrix3& off);
    std::shared_ptr<ReferenceMaker*> editedSubToken;
};

// The RigControl under a transform controller: the controller itself, or the first transform controller among its
// sub-animatables, repeatedly (through lists, layers and other nesting transform controllers); null when none.
RigControl* FindRigControl(Control* c);
RigControl* FindRigControlOfNode(INode* node);

ClassDesc2* GetRigControlDesc();

namespace Veltrik {
// The RotationXYZ class id (superclass CTRL_ROTATION_CLASS_ID).
inline constexpr Class_ID kRotationXYZClassID(0x45596D56, 0x1E847B74);

// The node whose transform controller is c, directly or through transform controllers that hold it (null when
// none).
INode* FindNodeOfTMControllerLocal(Control* c);
}  // namespace Veltrik

// ---------------------------------------------------------------- services of the animation manager
namespace Veltrik::AnimManagerServices {
inline constexpr Class_ID kAnimationManagerModClassID(0x45596D58, 0x1E847B03);
// Parameters of the modifier's block 0 "params" that the rig controls read.
enum : ParamID {
    kAMTags = 0,           // string; right-side controls begin with "r_"
    kAMRoot = 2,           // BOOL: the rig root
    kAMMirrorPosAxis = 3,  // int: 0 x, 1 y, 2 z
    kAMMirrorRotAxis = 4,  // int
    kAMUseMirrorPos = 5,   // BOOL
    kAMUseMirrorRot = 6,   // BOOL
    kAMMirrorNode = 8,     // node: the mirror partner
};
// The node's AnimationManagerMod: the first modifier of that class down its derived objects; null when none.
Modifier* GetAnimationManagerMod(INode* node);
// The modifier's block 0.
IParamBlock2* GetAnimationManagerParams(Modifier* mod);
// The first node up from node (itself included) whose modifier has root on; else its topmost ancestor below the
// scene root. Null for null.
INode* GetRigRoot(INode* node);
}  // namespace Veltrik::AnimManagerServices
