// The shared behaviour of controllers: out-of-range types, StdControl's local-time evaluation, locked tracks,
// IK joint parameters, the animate mode and the default controller factories.
#include <orvane/control.h>

#include <orvane/classdir.h>
#include <orvane/iosave.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------- SetXFormPacket
SetXFormPacket::SetXFormPacket(const Quat& qt, BOOL l, const Matrix3& par, const Matrix3& a)
    : command(XFORM_ROTATE), tmParent(par), tmAxis(a), q(qt), aa(qt), localOrigin(l) {}

// Both forms of the rotation are filled from the one argument, as in the quaternion constructor,
// so q and aa agree whichever one a reader picks.
SetXFormPacket::SetXFormPacket(const AngAxis& aA, BOOL l, const Matrix3& par, const Matrix3& a)
    : command(XFORM_ROTATE), tmParent(par), tmAxis(a), q(aA), aa(aA), localOrigin(l) {}

void Matrix3Indirect::PreRotate(const Quat& q) { PreRotateMatrix(mat, q); }

// ---------------------------------------------------------------- Control
bool Control::GetLocalTMComponents(TimeValue t, TMComponentsArg& cmpts, Matrix3Indirect& parentMatrix) {
    // The base answers false and leaves cmpts and parentMatrix untouched, so a caller must test
    // the result before reading them.
    return false;
}

int Control::GetORT(int type) {
    if (type == ORT_BEFORE) return ortBefore;
    if (type == ORT_AFTER) return ortAfter;
    return ORT_CONSTANT;
}

void Control::SetORT(int ort, int type) {
    // The test relies on ORT_CONSTANT and ORT_RELATIVE_REPEAT being the lowest and highest type
    // numbers. A value outside them is dropped with no notification.
    if (ort < ORT_CONSTANT || ort > ORT_RELATIVE_REPEAT) return;
    if (type == ORT_BEFORE)
        ortBefore = ort;
    else if (type == ORT_AFTER)
        ortAfter = ort;
    else
        return;
    // Reached when one side was stored, even if the value is the same as before; an unknown side
    // has returned already.
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void Control::EnableORTs(BOOL enable) {
    // Reduced to a bool first, so that any nonzero argument counts as on: enabling with 5 while
    // already enabled changes nothing and notifies nobody.
    const bool e = enable != FALSE;
    if (e == ortsEnabled) return;
    ortsEnabled = e;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void* Control::GetInterface(ULONG id) {
    if (id == I_CONTROL) return static_cast<Control*>(this);
    return ReferenceTarget::GetInterface(id);
}

IOResult Control::Save(ISave* isave) {
    if (!isave) return IO_ERROR;
    // LoadORTs reads these three values back by position, so their order and width must stay the
    // same on both sides.
    std::int32_t data[3] = {ortBefore, ortAfter, ortsEnabled ? 1 : 0};
    ULONG nb = 0;
    isave->BeginChunk(CONTROLBASE_ORT_CHUNK);
    IOResult res = isave->Write(data, sizeof(data), &nb);
    isave->EndChunk();
    return res;
}

IOResult Control::LoadORTs(ILoad* iload) {
    if (!iload) return IO_ERROR;
    std::int32_t data[3] = {ORT_CONSTANT, ORT_CONSTANT, 1};
    ULONG nb = 0;
    if (iload->Read(data, sizeof(data), &nb) != IO_OK) return IO_ERROR;
    // Stored types outside the known range are read as constant.
    auto valid = [](std::int32_t o) { return o >= ORT_CONSTANT && o <= ORT_RELATIVE_REPEAT; };
    ortBefore = valid(data[0]) ? data[0] : ORT_CONSTANT;
    ortAfter = valid(data[1]) ? data[1] : ORT_CONSTANT;
    ortsEnabled = data[2] != 0;
    return IO_OK;
}

IOResult Control::Load(ILoad* iload) {
    if (!iload) return IO_ERROR;
    IOResult res;
    // A chunk with another id is closed unread, so newer or foreign data does not stop the load.
    // IO_END is the normal way out of the loop; any other code goes back to the caller.
    while ((res = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == CONTROLBASE_ORT_CHUNK && LoadORTs(iload) != IO_OK) return IO_ERROR;
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    return res == IO_END ? IO_OK : res;
}

void Control::CloneControl(Control* ctrl, RemapDir& remap) {
    if (!ctrl) return;
    // The fields are written directly rather than through SetORT and EnableORTs, so the clone
    // sends no change messages while it is being built.
    ctrl->ortBefore = ortBefore;
    ctrl->ortAfter = ortAfter;
    ctrl->ortsEnabled = ortsEnabled;
}

// ---------------------------------------------------------------- StdControl
TimeValue StdControl::MapOutOfRangeTime(const Interval& range, TimeValue t, int ort, bool* cycled) {
    if (cycled) *cycled = false;
    if (range.Empty() || range.InInterval(t)) return t;
    if (ort != ORT_CYCLE && ort != ORT_LOOP && ort != ORT_OSCILLATE) return t;
    // Worked in 64 bits so that the distance between far-apart times and the doubled length below
    // do not overflow.
    const std::int64_t s = range.Start(), e = range.End();
    const std::int64_t len = e - s;
    if (cycled) *cycled = true;
    // A range of a single instant has no length to divide by, so its one time is the answer. It
    // still counts as cycled.
    if (len <= 0) return range.Start();
    const std::int64_t d = static_cast<std::int64_t>(t) - s;
    if (ort == ORT_OSCILLATE) {
        const std::int64_t period = 2 * len;
        std::int64_t m = d % period;
        // In C++ the remainder takes the sign of the dividend, so times before the start give a
        // negative m that has to be lifted by one period.
        if (m < 0) m += period;
        // The first half of the period runs forward from the start, the second half back from the
        // end. With 0 to 100 and m at 130, the result is 100 - 30 = 70.
        return static_cast<TimeValue>(m <= len ? s + m : e - (m - len));
    }
    std::int64_t m = d % len;
    if (m < 0) m += len;
    return static_cast<TimeValue>(s + m);
}

void StdControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) {
    if (!val) return;
    void* target = val;
    void* temp = nullptr;
    // For a relative call the absolute value is worked out in a temporary and combined with val at
    // the end, so the evaluation below deals with absolute values alone. If no temporary can be
    // made, val and valid stay untouched.
    if (method == CTRL_RELATIVE) {
        temp = CreateTempValue();
        if (!temp) return;
        target = temp;
    }

    int ort = ORT_CONSTANT;
    bool outside = false;
    Interval range;
    if (ortsEnabled) {
        range = GetTimeRange(TIMERANGE_ALL);
        // An empty or infinite range has no outside, so the out-of-range types have nothing to act
        // on.
        if (!range.Empty() && !range.IsInfinite()) {
            if (t < range.Start()) {
                ort = GetORT(ORT_BEFORE);
                outside = true;
            } else if (t > range.End()) {
                ort = GetORT(ORT_AFTER);
                outside = true;
            }
        }
    }

    if (outside && (ort == ORT_LINEAR || ort == ORT_IDENTITY || ort == ORT_RELATIVE_REPEAT)) {
        Extrapolate(range, t, target, valid, ort);
    } else if (outside && ort != ORT_CONSTANT) {
        const TimeValue local = MapOutOfRangeTime(range, t, ort);
        Interval localValid = FOREVER;
        GetValueLocalTime(local, target, localValid, CTRL_ABSOLUTE);
        // The interval in localValid describes times around the mapped one and says nothing about
        // t. With a looping range of 0 to 100, t at 250 is evaluated at 50, so the result is
        // declared good for the instant 250 alone.
        valid &= Interval(t, t);
    } else {
        // Also the path for ORT_CONSTANT outside the range and for disabled types: t is passed
        // unmapped, and valid is narrowed by the local evaluation itself.
        GetValueLocalTime(t, target, valid, CTRL_ABSOLUTE);
    }

    if (temp) {
        ApplyValue(val, temp);
        DeleteTempValue(temp);
    }
}

// The time is folded the same way as in GetValue, so a value set at 250 on a looping range of 0 to
// 100 is stored at 50, where GetValue will look for it. For types that do not repeat the time
// stays t. Unlike GetValue, the method is passed on to the local-time function.
void StdControl::SetValue(TimeValue t, void* val, int commit, GetSetMethod method) {
    if (!val) return;
    TimeValue local = t;
    if (ortsEnabled) {
        const Interval range = GetTimeRange(TIMERANGE_ALL);
        if (!range.Empty() && !range.IsInfinite()) {
            if (t < range.Start())
                local = MapOutOfRangeTime(range, t, GetORT(ORT_BEFORE));
            else if (t > range.End())
                local = MapOutOfRangeTime(range, t, GetORT(ORT_AFTER));
        }
    }
    SetValueLocalTime(local, val, commit, method);
}

// ---------------------------------------------------------------- locked tracks
namespace {
// One flag shared by the tracks that use ILockedTrackImp: while it is on, their locks read as open
// to callers that ask with checkOverride. The stored locks do not change.
bool gLockOverride = false;
}

// With checkOverride false the stored lock is returned whatever the override says.
bool ILockedTrackImp::GetLocked(bool checkOverride) const {
    if (checkOverride && gLockOverride) return false;
    return mLocked;
}

void ILockedTrackImp::SetLockOverride(bool on) { gLockOverride = on; }
bool ILockedTrackImp::GetLockOverride() { return gLockOverride; }

// An object without a lock interface counts as unlocked.
bool IsTrackLocked(Animatable* anim, bool checkOverride) {
    ILockedTrack* lt = GetLockedTrackInterface(anim);
    return lt && lt->GetLocked(checkOverride);
}

void* LockableControl::GetInterface(ULONG id) {
    // The cast selects the address of the lock part before it becomes a void pointer. Once the
    // type is gone, the compiler can no longer adjust the address.
    if (id == I_LOCKED) return static_cast<ILockedTrackImp*>(this);
    return Control::GetInterface(id);
}

void* LockableStdControl::GetInterface(ULONG id) {
    if (id == I_LOCKED) return static_cast<ILockedTrackImp*>(this);
    return StdControl::GetInterface(id);
}

// ---------------------------------------------------------------- IK joint parameters
JointParams::JointParams(DWORD type, int d, float s)
    : flags(type | JNT_XACTIVE | JNT_YACTIVE | JNT_ZACTIVE),
      dofs(std::clamp(d, 0, 6)),
      min(nullptr),
      max(nullptr),
      damping(nullptr),
      spring(nullptr),
      stens(nullptr),
      scale(s) {
    // The arrays must exist before the loop fills them, and dofs must be settled before Alloc,
    // which sizes them from it.
    Alloc();
    for (int i = 0; i < dofs; ++i) {
        min[i] = 0.0f;
        max[i] = 0.0f;
        damping[i] = 0.0f;
        spring[i] = 0.0f;
        // A share, not a distance: when the spring is on, ConstrainInc closes 2 percent of the gap
        // to the rest value per call.
        stens[i] = 0.02f;
    }
}

JointParams::JointParams(const JointParams& j)
    : flags(j.flags), dofs(j.dofs), min(nullptr), max(nullptr), damping(nullptr), spring(nullptr), stens(nullptr),
      scale(j.scale) {
    // The arrays are owned through raw pointers, so the copy gets its own; sharing them would have
    // both destructors delete the same memory.
    Alloc();
    for (int i = 0; i < dofs; ++i) {
        min[i] = j.min[i];
        max[i] = j.max[i];
        damping[i] = j.damping[i];
        spring[i] = j.spring[i];
        stens[i] = j.stens[i];
    }
}

JointParams::~JointParams() { Free(); }

JointParams& JointParams::operator=(const JointParams& j) {
    // Without this test Free would delete the very arrays that are about to be copied from.
    if (this == &j) return *this;
    Free();
    flags = j.flags;
    dofs = j.dofs;
    scale = j.scale;
    Alloc();
    for (int i = 0; i < dofs; ++i) {
        min[i] = j.min[i];
        max[i] = j.max[i];
        damping[i] = j.damping[i];
        spring[i] = j.spring[i];
        stens[i] = j.stens[i];
    }
    return *this;
}

void JointParams::Alloc() {
    // At least one element is allocated, so the pointers are not null even for a joint with no
    // degrees of freedom. The trailing parentheses zero the values.
    const int n = std::max(dofs, 1);
    min = new float[n]();
    max = new float[n]();
    damping = new float[n]();
    spring = new float[n]();
    stens = new float[n]();
}

void JointParams::Free() {
    delete[] min;
    delete[] max;
    delete[] damping;
    delete[] spring;
    delete[] stens;
    // Cleared so that a second Free, or the destructor after one, deletes null pointers, which
    // does nothing.
    min = max = damping = spring = stens = nullptr;
}

// Returns how much of the step delta the axis may take from v, passing it through damping, easing,
// spring and limits in that order. With limits 0 and 100, v at 90, delta 10, damping 0.5 and
// easing on: damping leaves 5, the room of 10 in a zone of 25 scales that by 0.4, and the result
// is 2.
float JointParams::ConstrainInc(int index, float v, float delta) {
    if (index < 0 || index >= dofs) return delta;
    // The limits may be stored in either order; std::clamp needs the lower one first.
    const float lo = std::min(min[index], max[index]);
    const float hi = std::max(min[index], max[index]);
    // Damping slows the axis down (0 none, 1 frozen).
    delta *= 1.0f - std::clamp(damping[index], 0.0f, 1.0f);
    // Easing slows the axis down as it nears the limit it moves toward.
    if (IsLimited(index) && IsEased(index) && hi > lo) {
        // Measured from the position before the step. Past the limit the room is negative and the
        // factor clamps to 0, so easing stops an axis moving further out.
        const float room = delta > 0.0f ? hi - v : v - lo;
        const float zone = 0.25f * (hi - lo);
        if (room < zone) delta *= std::clamp(room / zone, 0.0f, 1.0f);
    }
    // A spring pulls the axis toward its rest value.
    if (IsSpring(index)) delta += (spring[index] - (v + delta)) * std::clamp(stens[index], 0.0f, 1.0f);
    // Done last so that the spring cannot carry the axis over a limit. An axis already outside is
    // brought back: with a limit of 100, v at 105 and no step left, the result is -5.
    if (IsLimited(index)) {
        const float nv = std::clamp(v + delta, lo, hi);
        delta = nv - v;
    }
    return delta;
}

namespace {
// These ids are written into saved data, so changing one makes Load pass over that part of
// existing files.
constexpr USHORT JNT_HEADER_CHUNK = 0x0100;
constexpr USHORT JNT_MIN_CHUNK = 0x0110;
constexpr USHORT JNT_MAX_CHUNK = 0x0120;
constexpr USHORT JNT_DAMPING_CHUNK = 0x0130;
constexpr USHORT JNT_SPRING_CHUNK = 0x0140;
constexpr USHORT JNT_STENS_CHUNK = 0x0150;
}  // namespace

IOResult JointParams::Save(ISave* isave) {
    if (!isave) return IO_ERROR;
    ULONG nb = 0;
    // The header goes first because Load sizes the arrays from it. A header read after the arrays
    // would free them and start again from zeros.
    isave->BeginChunk(JNT_HEADER_CHUNK);
    std::int32_t head[2] = {static_cast<std::int32_t>(flags), dofs};
    IOResult res = isave->Write(head, sizeof(head), &nb);
    if (res == IO_OK) res = isave->Write(&scale, sizeof(float), &nb);
    isave->EndChunk();
    const std::pair<USHORT, float*> arrays[] = {{JNT_MIN_CHUNK, min},
                                                 {JNT_MAX_CHUNK, max},
                                                 {JNT_DAMPING_CHUNK, damping},
                                                 {JNT_SPRING_CHUNK, spring},
                                                 {JNT_STENS_CHUNK, stens}};
    for (const auto& a : arrays) {
        // After a failed write no further chunk is begun, and the first error is what the caller
        // gets.
        if (res != IO_OK) break;
        isave->BeginChunk(a.first);
        res = isave->Write(a.second, static_cast<ULONG>(sizeof(float) * dofs), &nb);
        isave->EndChunk();
    }
    return res;
}

IOResult JointParams::Load(ILoad* iload) {
    if (!iload) return IO_ERROR;
    IOResult res;
    ULONG nb = 0;
    while ((res = iload->OpenChunk()) == IO_OK) {
        const USHORT id = iload->CurChunkID();
        if (id == JNT_HEADER_CHUNK) {
            std::int32_t head[2] = {0, 0};
            float s = 1.0f;
            if (iload->Read(head, sizeof(head), &nb) != IO_OK) return IO_ERROR;
            if (iload->Read(&s, sizeof(float), &nb) != IO_OK) return IO_ERROR;
            if (head[1] < 0 || head[1] > 6) return IO_ERROR;  // a damaged file, not a joint
            // Freed only after the header has been read and its count checked, so a bad header
            // leaves the present parameters as they were.
            Free();
            flags = static_cast<DWORD>(head[0]);
            dofs = head[1];
            scale = s;
            Alloc();
        } else {
            // An unknown chunk id gives a null destination and is closed unread.
            float* dst = id == JNT_MIN_CHUNK       ? min
                         : id == JNT_MAX_CHUNK     ? max
                         : id == JNT_DAMPING_CHUNK ? damping
                         : id == JNT_SPRING_CHUNK  ? spring
                         : id == JNT_STENS_CHUNK   ? stens
                                                   : nullptr;
            if (dst && dofs > 0) {
                const ULONG want = static_cast<ULONG>(sizeof(float) * dofs);
                // A chunk too short for the current dofs is refused rather than filling part of
                // the array. A longer one is accepted, and the first dofs values are used.
                if (iload->CurChunkLength() < want) return IO_ERROR;
                if (iload->Read(dst, want, &nb) != IO_OK) return IO_ERROR;
            }
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    return res == IO_END ? IO_OK : res;
}

namespace {
// What the host's IK copy hands around: a copy of one controller's joint parameters.
class JointParamsClip : public IKClipObject {
public:
    // Holds a full copy, so later changes to the source controller, or its deletion, do not reach
    // the clip.
    JointParamsClip(const JointParams& jp, int w) : params(jp), which(w) {}
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x4A504350, 0x434C4950); }
    JointParams params;
    int which;
};

JointParams* JointParamsOf(Control* c) {
    // The void pointer is cast without a check, so a controller answering this property must
    // return a JointParams.
    return c ? static_cast<JointParams*>(c->GetProperty(PROPID_JOINTPARAMS)) : nullptr;
}
}  // namespace

namespace OrvaneSDK {
BOOL CanCopyIKParams(Control* c, int which) { return JointParamsOf(c) ? TRUE : FALSE; }

IKClipObject* CopyIKParams(Control* c, int which) {
    JointParams* jp = JointParamsOf(c);
    return jp ? new JointParamsClip(*jp, which) : nullptr;
}

BOOL CanPasteIKParams(Control* c, IKClipObject* co, int which) {
    if (!c || !co) return FALSE;
    // The clip may come from another kind of controller, so its type is tested before its fields
    // are read. The which given at the copy must match the one given here.
    auto* clip = dynamic_cast<JointParamsClip*>(co);
    return clip && clip->which == which ? TRUE : FALSE;
}

void PasteIKParams(Control* c, IKClipObject* co, int which) {
    if (!CanPasteIKParams(c, co, which)) return;
    auto* clip = static_cast<JointParamsClip*>(co);
    // Each paste makes a new copy, so one clip can be pasted onto several controllers without
    // their sharing parameters.
    auto* jp = new JointParams(clip->params);
    // The controller takes ownership when it answers; otherwise the copy is ours to drop.
    if (!c->SetProperty(PROPID_JOINTPARAMS, jp)) delete jp;
    c->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}
}  // namespace OrvaneSDK

// ---------------------------------------------------------------- animate mode
namespace {
// The switch and the suspension depth are separate: turning the mode on while suspended is
// remembered and takes effect when the depth is back at 0.
struct AnimateState {
    bool on = false;
    int suspended = 0;
};
AnimateState& animateState() {
    // Built on first use, so the state is ready even when called during the start-up of static
    // objects elsewhere.
    static AnimateState s;
    return s;
}
}  // namespace

BOOL Animating() { return animateState().on && animateState().suspended == 0 ? TRUE : FALSE; }
void AnimateOn() { animateState().on = true; }
void AnimateOff() { animateState().on = false; }
void SuspendAnimate() { ++animateState().suspended; }
void ResumeAnimate() {
    // A resume without a matching suspend is ignored. A negative depth would keep Animating false,
    // since it asks for exactly 0.
    if (animateState().suspended > 0) --animateState().suspended;
}
BOOL AnimateSuspended() { return animateState().suspended > 0 ? TRUE : FALSE; }

namespace OrvaneSDK {
// The scope's state holds also inside a suspension (a controller keying while it takes over another one): the
// suspension depth is set aside while the scope lives. Scopes nest, so the depths set aside make a stack.
namespace {
std::vector<int>& setAsideSuspensions() {
    static std::vector<int> s;
    return s;
}
}  // namespace
// With the mode off and a depth of 1, a scope opened with true puts the 1 aside and Animating
// gives TRUE. Closing it brings back off and 1.
AnimateScope::AnimateScope(bool on) : previous(animateState().on) {
    setAsideSuspensions().push_back(animateState().suspended);
    animateState().on = on;
    animateState().suspended = 0;
}
// Takes the top of the stack, so scopes must end in the reverse order of their start. Switching or
// suspending done inside the scope is dropped with it.
AnimateScope::~AnimateScope() {
    animateState().on = previous;
    animateState().suspended = setAsideSuspensions().back();
    setAsideSuspensions().pop_back();
}

namespace {
Control*& inFlight() {
    static Control* c = nullptr;
    return c;
}
}  // namespace

namespace {
// True when c already holds old as one of its references (it took the old controller over by itself).
bool HoldsReference(Control* c, Control* old) {
    for (int i = 0; i < c->NumRefs(); ++i)
        if (c->GetReference(i) == old) return true;
    return false;
}
}  // namespace

// The value of old is copied into incoming just when incoming is new to the scene. One with real
// dependents keeps its own value, one that references old has taken it over already, and one equal
// to previous is being handed over by the enclosing scope.
HandOverScope::HandOverScope(Control* incoming, Control* old) : previous(inFlight()) {
    if (incoming && old && incoming != old && incoming != previous && !incoming->HasRealDependents() &&
        !HoldsReference(incoming, old)) {
        // The value is taken over as it stands: no keys from the animate mode.
        SuspendAnimate();
        incoming->Copy(old);
        ResumeAnimate();
    }
    // Set after the copy and whether or not one was made, so that a nested scope for the same
    // controller does not copy again.
    inFlight() = incoming;
}

HandOverScope::~HandOverScope() { inFlight() = previous; }
}  // namespace OrvaneSDK

// ---------------------------------------------------------------- default controllers
namespace {
// Gives null when the class directory cannot create the class or when the object is no controller,
// so callers must be ready for null.
Control* NewController(SClass_ID sclass, const Class_ID& cid) {
    Animatable* a = ClassDirectory::GetInstance().CreateInstance(sclass, cid, FALSE);
    if (!a) return nullptr;
    auto* c = dynamic_cast<Control*>(a);
    if (!c) a->DeleteThis();  // a class registered under a controller superclass that is no controller
    return c;
}
}  // namespace

Control* NewDefaultFloatController() { return NewController(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID); }
Control* NewDefaultPoint3Controller() { return NewController(CTRL_POINT3_CLASS_ID, BEZIER_POINT3_CLASS_ID); }
Control* NewDefaultColorController() {
    // Falls back to the plain Point3 controller when the color class cannot be created.
    if (Control* c = NewController(CTRL_POINT3_CLASS_ID, BEZIER_COLOR_CLASS_ID)) return c;
    return NewDefaultPoint3Controller();
}
Control* NewDefaultPoint4Controller() { return NewController(CTRL_POINT4_CLASS_ID, BEZIER_POINT4_CLASS_ID); }
Control* NewDefaultFRGBAController() { return NewDefaultPoint4Controller(); }
Control* NewDefaultPositionController() {
    return NewController(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
}
Control* NewDefaultRotationController() { return NewController(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID); }
Control* NewDefaultScaleController() { return NewController(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID); }
Control* NewDefaultMatrix3Controller() { return NewController(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID); }

// Works from the superclass alone, so CTRL_POINT3_CLASS_ID gives the plain Point3 default; a color
// controller has to be asked for by its own function. An unlisted superclass gives null.
Control* NewDefaultController(SClass_ID sclass) {
    switch (sclass) {
        case CTRL_FLOAT_CLASS_ID: return NewDefaultFloatController();
        case CTRL_POINT3_CLASS_ID: return NewDefaultPoint3Controller();
        case CTRL_POINT4_CLASS_ID: return NewDefaultPoint4Controller();
        case CTRL_POSITION_CLASS_ID: return NewDefaultPositionController();
        case CTRL_ROTATION_CLASS_ID: return NewDefaultRotationController();
        case CTRL_SCALE_CLASS_ID: return NewDefaultScaleController();
        case CTRL_MATRIX3_CLASS_ID: return NewDefaultMatrix3Controller();
        default: return nullptr;
    }
}
