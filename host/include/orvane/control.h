// Controllers: the abstract Control base that every animation controller derives from, StdControl (controllers
// that work in local time and let the base apply out-of-range types), the lockable-track interface, the key
// access interface with its key records, the Euler-order interface, IK joint parameters and hooks, the animate
// mode switches and the factories of the host's default controllers.
//
// Value types follow the controller's superclass:
//   CTRL_FLOAT_CLASS_ID     float
//   CTRL_POINT3_CLASS_ID    Point3          CTRL_POSITION_CLASS_ID  Point3
//   CTRL_POINT4_CLASS_ID    Point4          CTRL_ROTATION_CLASS_ID  Quat
//   CTRL_SCALE_CLASS_ID     ScaleValue      CTRL_MATRIX3_CLASS_ID   Matrix3
// GetValue with CTRL_ABSOLUTE writes the value into *val. With CTRL_RELATIVE a float/point controller adds its
// value to *val, and a position, rotation, scale or transform controller is handed a Matrix3 (the parent's
// matrix for a node's transform controller) and applies its value to it (pre-translate, pre-rotate, pre-scale,
// or multiply). SetValue of a transform controller takes a SetXFormPacket.
#pragma once

#include <orvane/base.h>
#include <orvane/math.h>
#include <orvane/ref.h>

class INode;
class ViewExp;
class IObjParam;
class ISave;
class ILoad;

// ---------------------------------------------------------------- value access
enum GetSetMethod { CTRL_RELATIVE = 0, CTRL_ABSOLUTE = 1 };

// Held as an int: a packet may carry a command this version does not know (controllers ignore it).
enum SetXFormCommand : int { XFORM_MOVE, XFORM_ROTATE, XFORM_SCALE, XFORM_SET };

// What a transform controller's SetValue is given: the command, the parent matrix, the axis (or, for
// XFORM_SET, the new local-to-world matrix) and the amount.
class SetXFormPacket {
public:
    SetXFormCommand command = XFORM_SET;
    Matrix3 tmParent;   // the node's parent matrix
    Matrix3 tmAxis;     // the axis system of the move/rotate/scale; for XFORM_SET the new world matrix
    Point3 p;           // move: the offset; scale: the factors
    Quat q;             // rotate: the rotation
    AngAxis aa;         // rotate: the same rotation as angle-axis (keeps turns beyond 180 degrees)
    BOOL localOrigin = FALSE;  // rotate/scale about the node's own pivot

    SetXFormPacket() = default;
    // XFORM_SET.
    explicit SetXFormPacket(const Matrix3& mat, const Matrix3& par = Matrix3())
        : command(XFORM_SET), tmParent(par), tmAxis(mat) {}
    // XFORM_MOVE.
    SetXFormPacket(const Point3& pt, const Matrix3& par, const Matrix3& a)
        : command(XFORM_MOVE), tmParent(par), tmAxis(a), p(pt) {}
    // XFORM_ROTATE.
    SetXFormPacket(const Quat& qt, BOOL l, const Matrix3& par, const Matrix3& a);
    SetXFormPacket(const AngAxis& aA, BOOL l, const Matrix3& par, const Matrix3& a);
    // XFORM_SCALE.
    SetXFormPacket(const Point3& pt, BOOL l, const Matrix3& par, const Matrix3& a)
        : command(XFORM_SCALE), tmParent(par), tmAxis(a), p(pt), localOrigin(l) {}
};

// ---------------------------------------------------------------- out-of-range types
inline constexpr int ORT_BEFORE = 1;
inline constexpr int ORT_AFTER = 2;

inline constexpr int ORT_CONSTANT = 1;
inline constexpr int ORT_CYCLE = 2;
inline constexpr int ORT_LOOP = 3;
inline constexpr int ORT_OSCILLATE = 4;
inline constexpr int ORT_LINEAR = 5;
inline constexpr int ORT_IDENTITY = 6;
inline constexpr int ORT_RELATIVE_REPEAT = 7;

// ---------------------------------------------------------------- interface numbers
inline constexpr ULONG I_CONTROL = 0x00001010;      // every controller answers it with itself
inline constexpr ULONG I_KEYCONTROL = 0x00001100;   // IKeyControl
inline constexpr ULONG I_KEYCONTROL2 = 0x00001120;  // second key access interface of key-frame controllers
inline constexpr ULONG I_EULERCTRL = 0x00001380;    // IEulerControl
inline constexpr ULONG I_LOCKED = 0x00001390;       // ILockedTrack (5008)

// ---------------------------------------------------------------- local transform components
enum RotationRep {
    kXYZ = EULERTYPE_XYZ, kXZY, kYZX, kYXZ, kZXY, kZYX, kXYX, kYZY, kZXZ,
    kUnknown,
    kQuat,
};

// What GetLocalTMComponents fills: each pointer that is not null asks for that part; the validities narrow.
struct TMComponentsArg {
    Point3* position = nullptr;
    Interval* posValidity = nullptr;
    float* rotation = nullptr;  // three Euler angles, or four quaternion components (rotRep kQuat)
    Interval* rotValidity = nullptr;
    RotationRep rotRep = kUnknown;
    ScaleValue* scale = nullptr;
    Interval* sclValidity = nullptr;

    TMComponentsArg() = default;
    TMComponentsArg(Point3* pos, Interval* posv, float* rot, Interval* rotv, ScaleValue* scl, Interval* sclv)
        : position(pos), posValidity(posv), rotation(rot), rotValidity(rotv), scale(scl), sclValidity(sclv) {}
};

// A parent matrix handed down by reference; the default keeps it by value.
class Matrix3Indirect {
public:
    Matrix3Indirect() = default;
    explicit Matrix3Indirect(const Matrix3& m) : mat(m) {}
    virtual ~Matrix3Indirect() = default;
    virtual const Matrix3& operator()() const { return mat; }
    virtual void Set(const Matrix3& m) { mat = m; }
    virtual void PreApplyTM(const Matrix3& a) { mat = a * mat; }
    virtual void PostApplyTM(const Matrix3& a) { mat = mat * a; }
    virtual void PreTranslate(const Point3& p) { mat.PreTranslate(p); }
    virtual void PreRotateX(float x) { mat.PreRotateX(x); }
    virtual void PreRotateY(float y) { mat.PreRotateY(y); }
    virtual void PreRotateZ(float z) { mat.PreRotateZ(z); }
    virtual void PreRotate(const Quat& q);

protected:
    Matrix3 mat;
};

// ---------------------------------------------------------------- IK
class Control;

// Called once per degree of freedom of a joint.
class IKEnumCallback {
public:
    virtual ~IKEnumCallback() = default;
    virtual void proc(Control* c, int index) = 0;
};

// The derivatives an IK solver collects: one position and one rotation derivative per end effector and degree
// of freedom.
class IKDeriv {
public:
    virtual ~IKDeriv() = default;
    virtual int NumEndEffectors() = 0;
    virtual Point3 EndEffectorPos(int index) = 0;
    virtual void DP(Point3 dp, int index) = 0;
    virtual void DR(Point3 dr, int index) = 0;
    virtual void NextDOF() = 0;
};

// CompDerivs flags.
inline constexpr DWORD POSITION_DERIV = 1 << 0;
inline constexpr DWORD ROTATION_DERIV = 1 << 1;

// Per-axis joint data handed between the IK system and a controller.
class InitJointData {
public:
    BOOL active[3] = {TRUE, TRUE, TRUE};
    BOOL limit[3] = {FALSE, FALSE, FALSE};
    BOOL ease[3] = {FALSE, FALSE, FALSE};
    Point3 min, max, damping;
};

inline constexpr DWORD JOINTDATA2_SPRING = 1 << 0;  // InitJointData2::flags: the spring fields are used

class InitJointData2 : public InitJointData {
public:
    Point3 preferredAngle;
    DWORD flags = 0;
    BOOL springOn[3] = {FALSE, FALSE, FALSE};
    Point3 spring;
    Point3 springTension = Point3(1.0f, 1.0f, 1.0f);
};

// Joint parameter flags (JointParams::flags); k is the axis 0 X, 1 Y, 2 Z.
inline constexpr DWORD JNT_XACTIVE = 1 << 0;     // active: 1 << k
inline constexpr DWORD JNT_YACTIVE = 1 << 1;
inline constexpr DWORD JNT_ZACTIVE = 1 << 2;
inline constexpr DWORD JNT_XLIMITED = 1 << 3;    // limited: 8 << k
inline constexpr DWORD JNT_YLIMITED = 1 << 4;
inline constexpr DWORD JNT_ZLIMITED = 1 << 5;
inline constexpr DWORD JNT_XEASE = 1 << 6;       // eased: 64 << k
inline constexpr DWORD JNT_YEASE = 1 << 7;
inline constexpr DWORD JNT_ZEASE = 1 << 8;
inline constexpr DWORD JNT_XSPRING = 1 << 9;     // spring on: 0x200 << k
inline constexpr DWORD JNT_YSPRING = 1 << 10;
inline constexpr DWORD JNT_ZSPRING = 1 << 11;
inline constexpr DWORD JNT_PARAMS2 = 1 << 13;       // 0x2000: the object carries preferred angles
inline constexpr DWORD JNT_PARAMS_EULER = 1 << 28;  // 0x10000000
inline constexpr DWORD JNT_POS = 1u << 31;          // positional joint
inline constexpr DWORD JNT_ROT = 1u << 30;          // 0x40000000: rotational joint

// Property ids of a controller's property list.
inline constexpr ULONG PROPID_INTERPUI = 0x10000;
inline constexpr ULONG PROPID_JOINTPARAMS = 0x10001;

// The IK joint parameters of a controller, kept in its property list under PROPID_JOINTPARAMS.
class JointParams : public AnimProperty {
public:
    DWORD flags;
    int dofs;
    float* min;
    float* max;
    float* damping;
    float* spring;
    float* stens;
    float scale;

    explicit JointParams(DWORD type = JNT_POS, int dofs = 3, float s = 1.0f);
    JointParams(const JointParams& j);
    ~JointParams() override;
    JointParams& operator=(const JointParams& j);

    DWORD ID() override { return PROPID_JOINTPARAMS; }

    BOOL IsActive(int i) const { return (flags & (JNT_XACTIVE << i)) ? TRUE : FALSE; }
    BOOL IsLimited(int i) const { return (flags & (JNT_XLIMITED << i)) ? TRUE : FALSE; }
    BOOL IsEased(int i) const { return (flags & (JNT_XEASE << i)) ? TRUE : FALSE; }
    BOOL IsSpring(int i) const { return (flags & (JNT_XSPRING << i)) ? TRUE : FALSE; }
    void SetActive(int i, BOOL s) { SetFlag(JNT_XACTIVE << i, s); }
    void SetLimited(int i, BOOL s) { SetFlag(JNT_XLIMITED << i, s); }
    void SetEase(int i, BOOL s) { SetFlag(JNT_XEASE << i, s); }
    void SetSpring(int i, BOOL s) { SetFlag(JNT_XSPRING << i, s); }
    BOOL Type() const { return (flags & JNT_ROT) ? JNT_ROT : JNT_POS; }

    // The change a solver may make to axis index from value v by delta: damped, eased near the limits, pulled
    // by the spring and kept inside the limits when the axis is limited.
    float ConstrainInc(int index, float v, float delta);

    IOResult Save(ISave* isave);
    IOResult Load(ILoad* iload);

private:
    void SetFlag(DWORD f, BOOL s) { flags = s ? (flags | f) : (flags & ~f); }
    void Alloc();
    void Free();
};

// What the IK copy/paste functions hand around.
class IKClipObject {
public:
    virtual ~IKClipObject() = default;
    virtual SClass_ID SuperClassID() = 0;
    virtual Class_ID ClassID() = 0;
    virtual void DeleteThis() { delete this; }
};

// The host's IK copy and paste of a controller's joint parameters (which: 0 position, 1 rotation).
namespace OrvaneSDK {
BOOL CanCopyIKParams(Control* c, int which);
IKClipObject* CopyIKParams(Control* c, int which);
BOOL CanPasteIKParams(Control* c, IKClipObject* co, int which);
void PasteIKParams(Control* c, IKClipObject* co, int which);
}  // namespace OrvaneSDK

// ---------------------------------------------------------------- Control
class Control : public ReferenceTarget {
public:
    Control() = default;
    ~Control() override = default;

    // ---- values
    virtual void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) = 0;
    virtual void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) = 0;
    // Takes over the value (and keys) of another controller of the same kind.
    virtual void Copy(Control* from) = 0;
    // Interactive edits: RestoreValue goes back to the value of the last CommitValue.
    virtual void CommitValue(TimeValue t) {}
    virtual void RestoreValue(TimeValue t) {}
    virtual BOOL CreateLockKey(TimeValue t, int which) { return FALSE; }
    // Parts of the local transform, for controllers that can answer them without building the matrix.
    virtual bool GetLocalTMComponents(TimeValue t, TMComponentsArg& cmpts, Matrix3Indirect& parentMatrix);

    // ---- structure
    virtual Control* GetPositionController() { return nullptr; }
    virtual Control* GetRotationController() { return nullptr; }
    virtual Control* GetScaleController() { return nullptr; }
    virtual BOOL SetPositionController(Control* c) { return FALSE; }
    virtual BOOL SetRotationController(Control* c) { return FALSE; }
    virtual BOOL SetScaleController(Control* c) { return FALSE; }
    virtual Control* GetXController() { return nullptr; }
    virtual Control* GetYController() { return nullptr; }
    virtual Control* GetZController() { return nullptr; }
    virtual Control* GetRollController() { return nullptr; }
    virtual BOOL SetRollController(Control* c) { return FALSE; }
    virtual BOOL IsLeaf() { return TRUE; }
    virtual BOOL IsKeyable() { return TRUE; }
    virtual BOOL IsReplaceable() { return TRUE; }
    virtual BOOL CanApplyEaseMultCurves() { return TRUE; }
    // The node's parent changes from oldP to newP; a controller that keeps world-space values adjusts them.
    // FALSE when it cannot (the host then keeps the node where it is by other means).
    virtual BOOL ChangeParents(TimeValue t, const Matrix3& oldP, const Matrix3& newP, const Matrix3& tm) {
        return FALSE;
    }
    virtual BOOL InheritsParentTransform() { return TRUE; }
    virtual int GetInheritanceFlags() { return 0; }
    virtual BOOL SetInheritanceFlags(DWORD f, BOOL keepPos) { return FALSE; }

    // ---- out-of-range types (kept by the base, saved by its Save/Load)
    virtual int GetORT(int type);
    virtual void SetORT(int ort, int type);
    virtual void EnableORTs(BOOL enable);
    BOOL ORTsEnabled() const { return ortsEnabled ? TRUE : FALSE; }

    // ---- display in viewports (controllers that draw, e.g. constraints showing their targets)
    virtual int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) { return 0; }
    virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {}
    virtual int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) {
        return 0;
    }

    // ---- IK
    virtual void EnumIKParams(IKEnumCallback& callback) {}
    virtual BOOL CompDerivs(TimeValue t, Matrix3& ptm, IKDeriv& derivs, DWORD flags) { return FALSE; }
    virtual float IncIKParam(TimeValue t, int index, float delta) { return 0.0f; }
    virtual void ClearIKParam(Interval iv, int index) {}
    virtual BOOL CanCopyIKParams(int which) { return FALSE; }
    virtual IKClipObject* CopyIKParams(int which) { return nullptr; }
    virtual BOOL CanPasteIKParams(IKClipObject* co, int which) { return FALSE; }
    virtual void PasteIKParams(IKClipObject* co, int which) {}
    virtual void InitIKJoints(InitJointData* posData, InitJointData* rotData) {}
    virtual BOOL GetIKJoints(InitJointData* posData, InitJointData* rotData) { return FALSE; }
    virtual void InitIKJoints2(InitJointData2* posData, InitJointData2* rotData) {}
    virtual BOOL GetIKJoints2(InitJointData2* posData, InitJointData2* rotData) { return FALSE; }
    virtual BOOL GetDOFParams(TimeValue t, Matrix3& ptm, void* dofs, BOOL nodeIsSelected) { return FALSE; }
    virtual BOOL TerminateIK() { return FALSE; }
    virtual void MirrorIKConstraints(int axis, int which, BOOL pasteMirror = FALSE) {}

    // ---- motion panel
    virtual void BeginEditMotion(IObjParam* ip, ULONG flags, Animatable* prev) {}

    // ---- Animatable / ReferenceTarget
    // Answers I_CONTROL with this controller; other numbers go to the base.
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return ReferenceTarget::GetInterface(id); }
    // The base saves and loads the out-of-range types (chunk CONTROLBASE_ORT_CHUNK). A class that saves chunks of
    // its own calls Control::Save, and in its own Load loop hands that chunk to LoadORTs.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    // Reads the out-of-range types from the chunk that is open (CurChunkID() == CONTROLBASE_ORT_CHUNK).
    IOResult LoadORTs(ILoad* iload);
    // Copies what the base keeps (out-of-range types) to a clone.
    void CloneControl(Control* ctrl, RemapDir& remap);

protected:
    int ortBefore = ORT_CONSTANT;
    int ortAfter = ORT_CONSTANT;
    bool ortsEnabled = true;
};

// The chunk id of the base's out-of-range types.
inline constexpr USHORT CONTROLBASE_ORT_CHUNK = 0x6000;

// ---------------------------------------------------------------- StdControl
// A controller that computes its value in local time. Its GetValue applies the out-of-range types outside the
// range of its keys (GetTimeRange(TIMERANGE_ALL)): constant keeps the end value, cycle/loop repeat the range,
// oscillate runs it back and forth, linear/identity/relative repeat go through Extrapolate. With CTRL_RELATIVE
// the local value (a temporary value) is applied to *val with ApplyValue.
class StdControl : public Control {
public:
    virtual void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) = 0;
    virtual void SetValueLocalTime(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) = 0;
    // The value at t outside range for out-of-range type `type` (ORT_LINEAR, ORT_IDENTITY, ORT_RELATIVE_REPEAT).
    virtual void Extrapolate(Interval range, TimeValue t, void* val, Interval& valid, int type) = 0;
    virtual void* CreateTempValue() = 0;
    virtual void DeleteTempValue(void* val) = 0;
    // val := val (+) delta, where val is of the controller's type or, for position/rotation/scale/transform
    // controllers, possibly a Matrix3 the value is applied to.
    virtual void ApplyValue(void* val, void* delta) = 0;
    virtual void MultiplyValue(void* val, float m) = 0;

    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method = CTRL_ABSOLUTE) override;
    void SetValue(TimeValue t, void* val, int commit = 1, GetSetMethod method = CTRL_ABSOLUTE) override;

    // The local time that t maps to under the cycling out-of-range types (t itself inside the range or for the
    // other types); *cycled is set when the mapping applied.
    static TimeValue MapOutOfRangeTime(const Interval& range, TimeValue t, int ort, bool* cycled = nullptr);
};

// ---------------------------------------------------------------- locked tracks
// A track that can be locked against editing. GetInterface(I_LOCKED) answers the object's ILockedTrackImp part.
class ILockedTrack {
public:
    virtual ~ILockedTrack() = default;
    // TRUE when the track is locked; with checkOverride the host's global lock override (when on) unlocks every
    // track.
    virtual bool GetLocked(bool checkOverride = false) const = 0;
    virtual void SetLocked(bool locked) = 0;
    virtual bool IsLockable() const { return true; }
};

// The usual implementation: the lock flag as a member that classes read, save and load directly.
class ILockedTrackImp : public ILockedTrack {
public:
    bool GetLocked(bool checkOverride = false) const override;
    void SetLocked(bool locked) override { mLocked = locked; }

    // The host's global lock override: while on, GetLocked(true) answers false.
    static void SetLockOverride(bool on);
    static bool GetLockOverride();

    bool mLocked = false;
};

// The lock of any animatable: false when it has no locked-track interface.
bool IsTrackLocked(Animatable* anim, bool checkOverride = true);

class LockableControl : public Control, public ILockedTrackImp {
public:
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return Control::GetInterface(id); }
};

class LockableStdControl : public StdControl, public ILockedTrackImp {
public:
    void* GetInterface(ULONG id) override;
    BaseInterface* GetInterface(Interface_ID id) override { return StdControl::GetInterface(id); }
};

// ---------------------------------------------------------------- Euler order
class IEulerControl {
public:
    virtual ~IEulerControl() = default;
    virtual int GetOrder() = 0;
    virtual void SetOrder(int newOrder) = 0;
};

// ---------------------------------------------------------------- keys
// Key flags (IKey::flags).
inline constexpr DWORD IKEY_SELECTED = 1 << 0;
inline constexpr DWORD IKEY_XSEL = 1 << 1;
inline constexpr DWORD IKEY_YSEL = 1 << 2;
inline constexpr DWORD IKEY_ZSEL = 1 << 3;
inline constexpr DWORD IKEY_FLAGGED = 1 << 13;
inline constexpr DWORD IKEY_TIME_LOCK = 1 << 14;
// Bezier keys: handles broken per component, tangent types (3 bits each: in at bit 7, out at bit 10).
inline constexpr DWORD BEZKEY_XBROKEN = 1 << 4;
inline constexpr DWORD BEZKEY_YBROKEN = 1 << 5;
inline constexpr DWORD BEZKEY_ZBROKEN = 1 << 6;
inline constexpr int BEZKEY_IN_SHIFT = 7;
inline constexpr int BEZKEY_OUT_SHIFT = 10;
inline constexpr DWORD BEZKEY_TYPEMASK = 7;
inline constexpr DWORD BEZKEY_CONSTVELOCITY = 1 << 15;
inline constexpr DWORD BEZKEY_UNCONSTRAINHANDLE = 1 << 16;
// Tangent types.
inline constexpr int BEZKEY_SMOOTH = 0;
inline constexpr int BEZKEY_LINEAR = 1;
inline constexpr int BEZKEY_STEP = 2;
inline constexpr int BEZKEY_FAST = 3;
inline constexpr int BEZKEY_SLOW = 4;
inline constexpr int BEZKEY_USER = 5;  // custom handles
inline constexpr int BEZKEY_FLAT = 6;
inline constexpr int BEZKEY_AUTO = 7;

inline constexpr int GetInTanType(DWORD f) { return static_cast<int>((f >> BEZKEY_IN_SHIFT) & BEZKEY_TYPEMASK); }
inline constexpr int GetOutTanType(DWORD f) { return static_cast<int>((f >> BEZKEY_OUT_SHIFT) & BEZKEY_TYPEMASK); }
inline void SetInTanType(DWORD& f, int t) {
    f = (f & ~(BEZKEY_TYPEMASK << BEZKEY_IN_SHIFT)) | ((static_cast<DWORD>(t) & BEZKEY_TYPEMASK) << BEZKEY_IN_SHIFT);
}
inline void SetOutTanType(DWORD& f, int t) {
    f = (f & ~(BEZKEY_TYPEMASK << BEZKEY_OUT_SHIFT)) | ((static_cast<DWORD>(t) & BEZKEY_TYPEMASK) << BEZKEY_OUT_SHIFT);
}

class IKey {
public:
    TimeValue time = 0;
    DWORD flags = 0;
    virtual ~IKey() = default;
};

// TCB keys: tension, continuity, bias, ease in and out.
class ITCBKey : public IKey {
public:
    float tens = 0.0f, cont = 0.0f, bias = 0.0f, easeIn = 0.0f, easeOut = 0.0f;
};
class ITCBFloatKey : public ITCBKey {
public:
    float val = 0.0f;
};
class ITCBPoint3Key : public ITCBKey {
public:
    Point3 val;
};
class ITCBPoint4Key : public ITCBKey {
public:
    Point4 val;
};
class ITCBRotKey : public ITCBKey {
public:
    AngAxis val;
};
class ITCBScaleKey : public ITCBKey {
public:
    ScaleValue val;
};

// Bezier keys: value, in/out tangents and handle lengths (fractions of the time to the neighbouring key).
class IBezFloatKey : public IKey {
public:
    float intan = 0.0f, outtan = 0.0f;
    float val = 0.0f;
    float inLength = 0.333333f, outLength = 0.333333f;
};
class IBezPoint2Key : public IKey {
public:
    Point2 intan, outtan;
    Point2 val;
    Point2 inLength, outLength;
};
class IBezPoint3Key : public IKey {
public:
    Point3 intan, outtan;
    Point3 val;
    Point3 inLength, outLength;
};
class IBezPoint4Key : public IKey {
public:
    Point4 intan, outtan;
    Point4 val;
    Point4 inLength, outLength;
};
class IBezQuatKey : public IKey {
public:
    Quat val;
};
class IBezScaleKey : public IKey {
public:
    Point3 intan, outtan;
    ScaleValue val;
    Point3 inLength, outLength;
};

// Linear keys.
class ILinFloatKey : public IKey {
public:
    float val = 0.0f;
};
class ILinPoint3Key : public IKey {
public:
    Point3 val;
};
class ILinRotKey : public IKey {
public:
    Quat val;
};
class ILinScaleKey : public IKey {
public:
    ScaleValue val;
};

// Key access of key-frame controllers (GetInterface(I_KEYCONTROL)). Keys are passed as the controller's own key
// record (IBezFloatKey for a Bezier float ...); GetKeySize tells its size in bytes.
class IKeyControl {
public:
    virtual ~IKeyControl() = default;
    virtual int GetNumKeys() = 0;
    virtual void SetNumKeys(int n) = 0;
    virtual void GetKey(int i, IKey* key) = 0;
    virtual void SetKey(int i, IKey* key) = 0;
    // Adds a key (a key at the same time is replaced); answers its index.
    virtual int AppendKey(IKey* key) = 0;
    virtual void SortKeys() = 0;
    virtual DWORD& GetTrackFlags() = 0;
    virtual int GetKeySize() { return 0; }
};

inline IKeyControl* GetKeyControlInterface(Animatable* anim) {
    return anim ? static_cast<IKeyControl*>(anim->GetInterface(I_KEYCONTROL)) : nullptr;
}
inline IEulerControl* GetEulerControlInterface(Animatable* anim) {
    return anim ? static_cast<IEulerControl*>(anim->GetInterface(I_EULERCTRL)) : nullptr;
}
inline ILockedTrack* GetLockedTrackInterface(Animatable* anim) {
    return anim ? static_cast<ILockedTrack*>(static_cast<ILockedTrackImp*>(anim->GetInterface(I_LOCKED))) : nullptr;
}

// ---------------------------------------------------------------- animate mode
// The host's animate ("auto key") mode. SuspendAnimate/ResumeAnimate nest and turn the mode off while suspended.
BOOL Animating();
void AnimateOn();
void AnimateOff();
void SuspendAnimate();
void ResumeAnimate();
BOOL AnimateSuspended();

namespace OrvaneSDK {
// The hand-over when a controller replaces another in a slot (a node's transform, a track of a PRS or XYZ
// controller, a list entry, a block parameter): the incoming controller takes over the old one with
// incoming->Copy(old) while the scope lives, which the slot opens before it releases the old controller, inside the
// caller's hold (so undo of the assignment takes the copy back too). Only an incoming controller that nothing real
// references yet takes over: assigning one already in use elsewhere (an instance) keeps its value, and one that
// already holds the old controller as a reference (a wrapper built around it) is taken as it is. A layer that
// hands over and passes the assignment on (the script bridge to an owner's AssignController) opens the scope first;
// the slot's own scope then sees the controller in flight and does not copy again.
class HandOverScope {
public:
    HandOverScope(Control* incoming, Control* old);
    ~HandOverScope();
    HandOverScope(const HandOverScope&) = delete;
    HandOverScope& operator=(const HandOverScope&) = delete;

private:
    Control* previous;
};

// Animate mode on (or off) while it lives, restoring the previous state.
class AnimateScope {
public:
    explicit AnimateScope(bool on);
    ~AnimateScope();
    AnimateScope(const AnimateScope&) = delete;
    AnimateScope& operator=(const AnimateScope&) = delete;

private:
    bool previous;
};
}  // namespace OrvaneSDK

// ---------------------------------------------------------------- default controllers
// The host's default controller classes.
inline constexpr Class_ID BEZIER_FLOAT_CLASS_ID(0x2007, 0);
inline constexpr Class_ID BEZIER_POSITION_CLASS_ID(0x2008, 0);
inline constexpr Class_ID BEZIER_POINT3_CLASS_ID(0x2009, 0);
inline constexpr Class_ID BEZIER_POINT4_CLASS_ID(0x200A, 0);
inline constexpr Class_ID BEZIER_SCALE_CLASS_ID(0x2010, 0);
inline constexpr Class_ID BEZIER_COLOR_CLASS_ID(0x2011, 0);
inline constexpr Class_ID EULER_XYZ_CLASS_ID(0x2012, 0);
inline constexpr Class_ID PRS_CONTROL_CLASS_ID(0x2005, 0);

// New controllers of the default classes, created through the class directory; null while no such class is
// registered.
Control* NewDefaultFloatController();
Control* NewDefaultPoint3Controller();
Control* NewDefaultColorController();
Control* NewDefaultPoint4Controller();
Control* NewDefaultFRGBAController();
Control* NewDefaultPositionController();
Control* NewDefaultRotationController();
Control* NewDefaultScaleController();
Control* NewDefaultMatrix3Controller();
// The default controller for a controller superclass (null for an unknown one).
Control* NewDefaultController(SClass_ID controllerSuperClass);
