// Pieces that the capture, apply, key and file code of the animation manager share inside the module: the
// operation time, the classification of sub-controllers, and conversions between host values and the data format.
#pragma once

#include "animationmanager/animationmanager.h"

#include "schemas/animationdata_generated.h"

#include <orvane/decomp.h>

namespace Veltrik::AnimManagerImpl {

namespace AF = Veltrik::AnimFormat;

inline constexpr Class_ID kStaticFloatID(0x45596D56, 0x1E847B36);
inline constexpr Class_ID kStaticPositionID(0x45596D56, 0x1E847B50);
inline constexpr Class_ID kStaticRotationID(0x45596D56, 0x1E847B47);
inline constexpr Class_ID kStaticScaleID(0x45596D56, 0x1E847B48);
inline constexpr Class_ID kParamTrackID(0xEFFFFFFF, 0);
inline constexpr SClass_ID kParamTrackSuperClass = 0x900F;
inline constexpr Class_ID kPoseKitID(0x45596D56, 0x1E847000);
inline constexpr Class_ID kCurveIKControlID(0x45596D56, 0x1E847B51);
inline constexpr Class_ID kParentConstraintID(0x45596D56, 0x1E847B54);

// The time of the operation under way (capture time, apply time, key operation time).
TimeValue& OperationTime();

// The measures of the motion import under way (the capture writes the source part, the apply the rest).
ImportMeasures& ImportMeasuresState();
// What an import that stopped between PrepareImportRetarget and MatchImportedIKFK leaves undone: force-FK cleared
// on the nodes' chains, the leg measures reset.
void EndImportRetarget(const INodeTab& nodes);

// On (the default): while an apply writes keys over time, the nodes' world matrices are kept per time for the whole
// apply (WorldCache in worldcache.h: until a write changes what they depend on) instead of being evaluated again for
// every node and key, by the apply and by the controllers it writes. Off: every key asks the nodes, as the
// reference the kept matrices are checked against.
bool& TransformWorldCacheEnabled();
// On (the default): with the kept matrices, a node's transform keys go to its controller as one run
// (OrvaneSDK::SetKeyRun) where the controller takes runs. Off: key after key, as the reference the runs are checked
// against.
bool& TransformKeyRunsEnabled();
// On (the default): with the kept matrices, a rig control's keys (also as a parent constraint's Sub-Control) under
// rigid parents take its tracks' own position and scale and the file's local rotation with the offset's rotation
// taken out (RigControl::SetRotationKeys), equal within float rounding to writing the world matrices. Off: every
// key's world matrix is evaluated and taken apart, as the reference the rotation keys are checked against.
bool& RigRotationKeysEnabled();
// On (the default): a float track keyed from a record (host Bezier or TCB float) takes the deletion of its old keys,
// its keys and, unless a block parameter's accessor hears of it, its value with messages off, and tells its
// dependents once at the end. Off: a change message at the value and at the deletion too, as the reference the held
// messages are checked against.
bool& FloatTrackMessagesHeld();
// On (the default): a track keyed from a record through its key interface takes the record's keys as one run
// (OrvaneSDK::AppendKeyRun: derived data rebuilt and the change told once). Off: key after key (AppendKey), as the
// reference the runs are checked against.
bool& KeyRecordRunsEnabled();
// On (the default): a position, rotation or scale track keyed from a record (host Bezier or TCB class) takes its
// value at the operation time, the deletion of its old keys and its keys with messages off, and tells its dependents
// once at the end. Off: a change message at the value and at the deletion too, as the reference the held messages
// are checked against.
bool& TransformTrackMessagesHeld();
// On (the default): with the kept matrices, the IK/FK chains keep their solves by time over the apply
// (IKFKChain::KeptSolvesSpan), so that each element's loop over its keys finds a chain solved at a time by an
// earlier element unless something the chain reads was written since. Off: a solve at every key time, as the
// reference the kept solves are checked against.
bool& ChainSolvesKept();
// On (the default): the calls that wait for messages to be delivered (OrvaneSDK::RunAfterNotifications: the panels'
// pickers looking again at their nodes' keys) are held over the whole apply and run once at its end
// (OrvaneSDK::AfterNotificationsHold). Off: after every message of the apply, as the reference the held calls are
// checked against.
bool& AfterNotificationsHeld();

// ApplyAnimation for bytes that passed VerifyAnimationData since they were last changed (the file load and the paste
// verify once, for their own error text, and apply through this). Bytes from anywhere else go through ApplyAnimation.
bool ApplyVerifiedAnimation(const AnimationData& data, DWORD flags, BOOL ownUndo, const std::wstring& sourceName);

// Not locked, keyable and a leaf.
bool IsKeyableLeaf(Animatable* anim);
// The AnimDataFlags of sub as a child of parent: 0x80000/0x100000/0x200000 by superclass, else 0x10000/0x20000/
// 0x40000 for the parent's X/Y/Z controller; 0 when parent is no controller.
DWORD GetSubAnimDataFlags(Animatable* parent, Animatable* sub);
// The same in AMKey bits (0x8/0x10/0x20, else 0x1/0x2/0x4), added to flags.
BYTE GetSubAnimKeyFlags(Animatable* parent, Animatable* sub, BYTE flags);

// The key list of anim for a capture: the every-frame list under 0x8000000, else CollectKeyTimes.
void GetAnimKeys(Animatable* anim, Tab<AMKey>& keys, DWORD flags, BYTE keyFlags, bool allLayers);
Tab<AMKey>& EveryFrameKeys();
void MakeEveryFrameKeys(Tab<AMKey>& keys, const Interval& range);

inline AF::Point3Data ToData(const Point3& p) { return AF::Point3Data(p.x, p.y, p.z); }
inline AF::QuatData ToData(const Quat& q) { return AF::QuatData(q.x, q.y, q.z, q.w); }
inline AF::Matrix3Data ToData(const Matrix3& m)
{
    return AF::Matrix3Data(ToData(m.GetRow(0)), ToData(m.GetRow(1)), ToData(m.GetRow(2)), ToData(m.GetRow(3)));
}
inline Point3 FromData(const AF::Point3Data* p) { return p ? Point3(p->x(), p->y(), p->z()) : Point3(0, 0, 0); }
inline Quat FromData(const AF::QuatData* q) { return q ? Quat(q->x(), q->y(), q->z(), q->w()) : Quat(); }
inline ScaleValue ScaleFromData(const AF::Point3Data* s, const AF::QuatData* q)
{
    ScaleValue v;
    v.s = FromData(s);
    v.q = FromData(q);
    return v;
}

// Name compare of a format string and a host string.
inline std::wstring FromUtf8(const flatbuffers::String* s) { return s ? Utf8ToWStr(s->c_str(), s->size()) : L""; }

}  // namespace Veltrik::AnimManagerImpl
