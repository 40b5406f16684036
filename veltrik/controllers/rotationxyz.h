// RotationXYZ: a rotation controller that keeps three Euler angles in three float tracks (X, Y and Z, references
// and sub-animatables 0, 1 and 2) and composes them in one of nine axis orders.
//
// Orders (IEulerControl): 0 XYZ, 1 XZY, 2 YZX, 3 YXZ, 4 ZXY, 5 ZYX, 6 XYX, 7 YZY, 8 ZXZ. For the orders of three
// different axes each track holds the angle about its own axis, wherever that axis stands in the order; for the
// orders that repeat an axis the tracks hold the angles by position (X the first rotation, Y the second, Z the
// third). The matrix is Rot(1st axis) x Rot(2nd axis) x Rot(3rd axis): the first axis is applied first.
//
// Beyond a plain Euler controller it carries the track lock, keeps its three tracks from being evaluated while it
// writes them (the block-update guard and its two bracketing undo records), turns incremental rotations into angle
// changes without flips, keeps IK joint parameters with preferred angles (rotationxyzik.cpp), remaps the references
// of files written with the old order coding, and hides its own keys from the track bar while the keys of its
// tracks stay visible there. Its command-panel rollup is RotationXYZRollup (rotationxyzrollup.h).
#pragma once

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/hold.h>
#include <orvane/trackedits.h>

class RotationXYZRollup;

inline constexpr Class_ID ROTATIONXYZ_CLASS_ID(0x45596D56, 0x1E847B74);

// The order code written to scene files: 0 for XYZ, order + 100 for the others. Codes 1 to 5 are the old coding,
// in which reference i held the track of the i-th rotation.
inline constexpr int kRotationXYZOrderCodeBase = 100;

// ---------------------------------------------------------------- joint parameters
// The IK joint parameters of a RotationXYZ: the host's rotational joint parameters (3 degrees of freedom, scale 1)
// with preferred angles. Flag JNT_PARAMS2 (0x2000) marks parameters that carry the preferred angles (always set
// here); JNT_PARAMS_EULER (0x10000000) is set whenever this class creates or loads them.
class JointParamsEuler : public JointParams {
public:
    JointParamsEuler();
    // Copies the host part; the preferred angles come along only when the source carries them (JNT_PARAMS2 on a
    // JointParamsEuler), otherwise they are cleared.
    JointParamsEuler(const JointParamsEuler& j);
    explicit JointParamsEuler(const JointParams& j);
    JointParamsEuler& operator=(const JointParamsEuler& j);

    // Takes over the host part of j, and its preferred angles when it carries them. Keeps three degrees of
    // freedom whatever j has.
    void TakeOver(const JointParams& j);

    float preferredAngle[3] = {0.0f, 0.0f, 0.0f};
    int preferredAngleSet = 0;
};

namespace Veltrik {

// The interpolation-UI object a controller keeps as property PROPID_INTERPUI (0x10000): the window of the key
// rollup the host showed for it, the panel interface and the controller. The controller only stores, updates and
// removes it.
class InterpCtrlUI : public AnimProperty {
public:
    InterpCtrlUI() = default;
    InterpCtrlUI(HWND h, IObjParam* i, Control* c) : hParams(h), ip(i), cont(c) {}
    DWORD ID() override { return PROPID_INTERPUI; }

    HWND hParams = nullptr;
    IObjParam* ip = nullptr;
    Control* cont = nullptr;
};

// Installs the track-bar filter that hides the keys of RotationXYZ controllers themselves (the keys of their
// tracks stay visible). Runs at the host's start-up notification; safe to call again.
void InstallRotationXYZTrackBarFilter();
// The filter itself: false for a RotationXYZ (compared by class id), true for anything else and for null.
bool RotationXYZTrackBarFilter(Animatable* anim, Animatable* parent, int subAnimIndex, Animatable* grandParent,
                               INode* node);
inline constexpr Class_ID kRotationXYZTrackBarFilterID(0x333E373F, 0x2F4C4168);

// The host's non-fatal assertion, as the controller and its rollup report it: a line on standard error naming the
// failed condition, the source ("controllers\\rotationxyz") and the function. Counted for tests.
void RotationXYZAssert(const char* condition, const char* function);
int RotationXYZAssertionCount();

}  // namespace Veltrik

// ---------------------------------------------------------------- the controller
class RotationXYZ : public LockableControl, public IEulerControl {
public:
    explicit RotationXYZ(BOOL loading = FALSE);
    ~RotationXYZ() override;

    // ---- undo records
    // Brackets the tracks' own records of one SetValue: undo and redo keep the controller from hearing the tracks
    // change one by one and notify its dependents once.
    class SetValueRestore : public RestoreObj {
    public:
        SetValueRestore(RotationXYZ* c, bool blockState);
        void Restore(int isUndo) override;
        void Redo() override;
        int Size() override { return 1; }
        void EndHold() override;
        WStr Description() override { return WStr(L"SetValueRestore"); }

    private:
        RotationXYZ* ctrl;
        bool block;
    };

    // ---- Animatable
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override;
    SClass_ID SuperClassID() override { return CTRL_ROTATION_CLASS_ID; }
    Class_ID ClassID() override { return ROTATIONXYZ_CLASS_ID; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev = nullptr) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next = nullptr) override;
    using LockableControl::GetInterface;
    void* GetInterface(ULONG id) override;
    int SetProperty(ULONG id, void* data) override;
    void* GetProperty(ULONG id) override;

    int NumSubs() override { return 3; }
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    BOOL CanAssignController(int subAnim) override;
    BOOL AssignController(Animatable* control, int subAnim) override;
    DWORD GetSubAnimCurveColor(int subNum) override;
    int SubNumToRefNum(int subNum) override { return subNum; }
    ParamDimension* GetParamDimension(int i) override { return stdAngleDim; }

    // Keys: the three tracks seen as one track.
    int NumKeys() override;
    TimeValue GetKeyTime(int index) override;
    BOOL GetNextKeyTime(TimeValue t, DWORD flags, TimeValue& nt) override;
    void CopyKeysFromTime(TimeValue src, TimeValue dst, DWORD flags) override;
    void DeleteKeyAtTime(TimeValue t) override;
    BOOL IsKeyAtTime(TimeValue t, DWORD flags) override;
    int GetKeyTimes(Tab<TimeValue>& times, Interval range, DWORD flags) override;
    void DeleteKeys(DWORD flags) override;
    void DeleteKeyByIndex(int index) override;
    void SelectKeyByIndex(int i, BOOL sel) override;
    BOOL IsKeySelected(int index) override;
    void AddNewKey(TimeValue t, DWORD flags) override;

    // ---- references
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    int RemapRefOnLoad(int iref) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    RefTargetHandle Clone(RemapDir& remap) override;

    // ---- Control
    void Copy(Control* from) override;
    void CommitValue(TimeValue t) override;
    void RestoreValue(TimeValue t) override;
    Control* GetXController() override { return sub[0]; }
    Control* GetYController() override { return sub[1]; }
    Control* GetZController() override { return sub[2]; }
    BOOL IsLeaf() override { return FALSE; }
    BOOL IsKeyable() override { return TRUE; }
    BOOL IsReplaceable() override;
    BOOL CanApplyEaseMultCurves() override;
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;
    bool GetLocalTMComponents(TimeValue t, TMComponentsArg& cmpts, Matrix3Indirect& parentMatrix) override;
    int GetORT(int type) override;
    void SetORT(int ort, int type) override;
    void EnableORTs(BOOL enable) override;

    // ---- IK (rotationxyzik.cpp)
    void EnumIKParams(IKEnumCallback& callback) override;
    BOOL CompDerivs(TimeValue t, Matrix3& ptm, IKDeriv& derivs, DWORD flags) override;
    float IncIKParam(TimeValue t, int index, float delta) override;
    void ClearIKParam(Interval iv, int index) override;
    BOOL GetIKJoints(InitJointData* posData, InitJointData* rotData) override;
    BOOL CreateLockKey(TimeValue t, int which) override;
    void InitIKJoints2(InitJointData2* posData, InitJointData2* rotData) override;
    BOOL GetIKJoints2(InitJointData2* posData, InitJointData2* rotData) override;
    BOOL CanCopyIKParams(int which) override;
    IKClipObject* CopyIKParams(int which) override;
    BOOL CanPasteIKParams(IKClipObject* co, int which) override;
    void PasteIKParams(IKClipObject* co, int which) override;

    // ---- IEulerControl
    int GetOrder() override { return order; }
    void SetOrder(int newOrder) override;

    // ---- own
    // The joint parameters (property PROPID_JOINTPARAMS), or null.
    JointParamsEuler* GetJointParams();
    // True when the controller is locked (the lock override honoured).
    bool Locked() const { return GetLocked(true); }
    // The three angles by position in the order (what GetValue composes), reading the tracks when needed.
    void GetAngles(TimeValue t, float angles[3]);
    // The track that holds the angle of position n of the order.
    int TrackOfPosition(int n) const;
    // What GetValue composes at t: the angles by position, read as GetValue reads them, with valid narrowed by
    // their validity; the matrix is AnglesMatrixOf(GetOrder(), angles) (GetValue applies exactly that one). False,
    // having read nothing, while the controller writes its tracks (GetValue then reports its assertion).
    bool AnglesAt(TimeValue t, float angles[3], Interval& valid);
    // Rot(1st axis) x Rot(2nd axis) x Rot(3rd axis) of angles e by position in order.
    static Matrix3 AnglesMatrixOf(int order, const float e[3]);


    // The open rollup (at most one in the program), its current axis (0 X, 1 Y, 2 Z) and the panel interface of
    // the last BeginEditParams.
    static RotationXYZRollup* openRollup;
    static int curAxis;
    static IObjParam* panelInterface;

    // The rollup shows this controller again (order and axis buttons), when it shows this one.
    void RefreshRollup();
    // The rollup lets go of this controller, when it shows this one (the controller is going).
    void DetachRollup();

private:
    friend class RotationXYZOrderRestore;
    friend class SetValueRestore;

    // Reads the tracks at t into the cache unless t lies in the cache's validity.
    void ReadTracks(TimeValue t);
    // Drops the angles read last; what this controller answers may have changed, so the tracks' stamp moves.
    void InvalidateCache()
    {
        cacheValid.SetEmpty();
        TouchTrackEdits();
    }
    void NotifyChange();
    // Writes the angles e (by position) into the tracks at t.
    void WriteTracks(TimeValue t, const float e[3]);
    // The matrix of angles e by position in the current order.
    Matrix3 AnglesMatrix(const float e[3]) const;

    // Applies the order and invalidates; the undo records and SetOrder share it.
    void ApplyOrder(int newOrder);
    // Copy from a controller of another class.
    void CopyFromOther(Control* from);

    Control* sub[3] = {nullptr, nullptr, nullptr};
    int order = 0;
    float cache[3] = {0.0f, 0.0f, 0.0f};
    Interval cacheValid;
    int blockUpdate = 0;
    Tab<TimeValue> keyTimes;
    bool legacyOrder = false;
};

// Undo record of an order change.
class RotationXYZOrderRestore : public RestoreObj {
public:
    RotationXYZOrderRestore(RotationXYZ* c, int oldOrder, int newOrder);
    void Restore(int isUndo) override;
    void Redo() override;
    int Size() override { return 40; }
    WStr Description() override { return WStr(L"Change Euler Order"); }

private:
    RotationXYZ* ctrl;
    int oldOrder;
    int newOrder;
};

// The descriptor getter of the registry.
ClassDesc2* GetRotationXYZDesc();
