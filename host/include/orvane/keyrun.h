// Writing a run of keys at once: a track takes a sorted run of values at key times in one pass, with the keys the
// same SetValue(t, &v, 1, CTRL_ABSOLUTE) calls would make in animate mode one after the other, without their cost
// per key (moving the tail of the track for each key inserted, recomputing tangents three times per key, reading
// the current value, a change message per key).
//
// Inputs: `times`, strictly increasing, and `values`, `count` values of the track's value type: float, Point3, Quat
// or ScaleValue for the key-frame tracks, Quat for an Euler rotation (its three angle tracks), SetXFormPacket with
// XFORM_SET (a world matrix and its parent's) for a position/rotation/scale transform.
// Rules:
//  - Every value keys its time: an existing key there takes the value (keeping its tangent types), a new key gets
//    the default tangent type. Keys outside the run stay as they were; tangents, rotation chains and the Euler
//    angles' continuity (each angle's whole turns taken from the previous key written) are brought up to date once.
//  - A non-finite value is skipped; a locked track takes nothing.
//  - One undo record per track (restoring the old keys exactly) when a hold is open, one change message per track.
//  - The keys equal those of the key-by-key calls: bit for bit for the Bezier and TCB float, position and scale
//    tracks; within float rounding for TCB rotations (key by key, each insertion recomputes the rotations after
//    it). An Euler rotation's angles follow the previous key written, where key by key they follow the track's
//    value at the key's time (the key before it, or an old key there): the same angles for a smooth motion, but
//    after a jump of many degrees between keys the other Euler solution or another whole turn may be chosen.
#pragma once

#include <orvane/control.h>

inline constexpr ULONG I_KEYRUN = 0x00001130;

class IKeyRun {
public:
    virtual ~IKeyRun() = default;
    // Keys the run (see above). Answers false, having written nothing, when times are not strictly increasing.
    virtual bool SetKeyRun(const TimeValue* times, const void* values, int count) = 0;
    // Appends count key records of the track's own key class (IKeyControl::GetKeySize bytes each, from first on) as
    // IKeyControl::AppendKey on each in turn would: the same keys bit for bit, with the derived data (tangents, the
    // rotation chain) brought up to date once and one change message. Answers false, having written nothing, where
    // the records are not of the track's key class or the track has no such writer.
    virtual bool AppendKeyRun(IKey* first, int count, int keySize)
    {
        (void)first;
        (void)count;
        (void)keySize;
        return false;
    }
};

inline IKeyRun* GetKeyRunInterface(Animatable* anim) {
    return anim ? static_cast<IKeyRun*>(anim->GetInterface(I_KEYRUN)) : nullptr;
}

namespace OrvaneSDK {
// Keys the run on c: through its run writer where it has one, else value after value with SetValue in animate
// mode. values holds count values of c's value type.
void SetKeyRun(Control* c, const TimeValue* times, const void* values, int count);
// Appends count key records of kc's key class (keySize bytes each) to c, whose key interface kc is: through its run
// writer where it has one, else record after record with AppendKey.
void AppendKeyRun(Control* c, IKeyControl* kc, IKey* first, int count, int keySize);
}  // namespace OrvaneSDK
