// What the connection controllers share about their source track.
//
// A connection never references its source track: it references the track's owner (the animatable that holds the
// track as a sub-animatable) and remembers the sub-animatable index. The helpers here resolve that pair at every
// read and write, by the owner's kind: a legacy parameter block, a parameter block, or any other animatable. An
// index outside the owner's sub-animatables reads and writes nothing.
#pragma once

#include <orvane/animatable.h>
#include <orvane/control.h>
#include <orvane/interval.h>
#include <orvane/paramblock.h>
#include <orvane/ref.h>
#include <orvane/trackview.h>

#include <vector>

namespace ConnectionTarget {

// The controller superclass the track (anim, held by client as sub-animatable subNum) needs: a parameter block
// client answers the controller type of the parameter, animated or not; otherwise anim's superclass (0 for none).
SClass_ID GetTrackControlSuperClass(Animatable* anim, Animatable* client, int subNum);

// Track filters of the pick dialog: tracks of one controller superclass.
class SuperClassFilter : public TrackViewFilter {
public:
    explicit SuperClassFilter(SClass_ID sc) : superClass(sc) {}
    BOOL proc(Animatable* anim, Animatable* client, int subNum) override;

private:
    SClass_ID superClass;
};
class FloatFilter : public SuperClassFilter {
public:
    FloatFilter() : SuperClassFilter(CTRL_FLOAT_CLASS_ID) {}
};
class PositionFilter : public SuperClassFilter {
public:
    PositionFilter() : SuperClassFilter(CTRL_POSITION_CLASS_ID) {}
};
class RotationFilter : public SuperClassFilter {
public:
    RotationFilter() : SuperClassFilter(CTRL_ROTATION_CLASS_ID) {}
};
class ScaleFilter : public SuperClassFilter {
public:
    ScaleFilter() : SuperClassFilter(CTRL_SCALE_CLASS_ID) {}
};

// Finds where a controller lives: after EnumAnimTree, owner and subNum name the first place the walk met it.
class ControlEnum : public AnimEnum {
public:
    explicit ControlEnum(Animatable* sought) : AnimEnum(SCOPE_ALL), control(sought) {}
    int proc(Animatable* anim, Animatable* client, int subNum) override;
    Animatable* control;
    Animatable* owner = nullptr;
    int subNum = -1;
};
// Where a controller lives: the first place a walk of the animatable tree from start (the scene root when null)
// meets it; true when found (owner, subNum filled). From the scene root the place is found without a walk when the
// controller has one place only (FindOnlyPlace).
bool FindControlOwner(Animatable* control, ReferenceTarget* start, Animatable*& owner, int& subNum);
// The controller's place in the scene when it has exactly one, found from the controller up: among what references
// it (and what references those: a two-way connection shows its source's track as its own sub-animatable) exactly
// one holds it as a sub-animatable, and so on up to a node of the scene or the global tracks. False (nothing
// filled) when some step has more places than one, or none, or the climb ends outside the scene: then only a walk
// tells which place comes first.
bool FindOnlyPlace(Animatable* control, Animatable*& owner, int& subNum);

// True when owner depends on the controller (binding it would close a loop): the controller's dependents are sent
// the dependency test; an owner that is the controller itself counts as depending on it.
bool DependsOn(ReferenceTarget* owner, ReferenceTarget* controller);

// The next link of a chain of connections: when track is a connection of the caller's kind, owner and subNum are
// set to its source and the answer is true; otherwise false, owner and subNum untouched.
using NextSource = bool (*)(Animatable* track, ReferenceTarget*& owner, int& subNum);

// True when binding controller to owner's sub-animatable subNum would close a loop: when the owner depends on the
// controller through real references (the host's dependency test, whichever of the owner's tracks is read), or when
// the source track reads the controller, through real references and through the tracks the connections on the way
// read (which connections hold weakly, so the host's test does not see them), however many lists, blocks or other
// controllers lie between. That second search runs two walks in turn, one up from the source through what it reads
// and one down from the controller through what reads it, and the first to end answers: wiring a chain from its head
// (where little reads the new link) or from its tail (where the new source reads little) costs each bind what the
// shorter side reaches, not the length of the chain. An owner that is the controller itself loops.
bool ChainLoops(ReferenceTarget* controller, ReferenceTarget* owner, int subNum, NextSource next);

// True when subNum is one of owner's sub-animatables.
bool IsValidSubNum(Animatable* owner, int subNum);

// The track at owner's sub-animatable subNum, or null: for an index outside the sub-animatables, and for a
// parameter without controller (the block answers the host's "No Controller" placeholder there, which holds no
// value of its own).
Animatable* SourceTrack(Animatable* owner, int subNum);

// The limit of a connection's offsets, weights, range ends and time offset (in shown units): they read held to
// +-this (HeldRange), so that weight x source and the range's output span stay finite for any source the floats
// hold up to this size.
inline constexpr float kConnectionLimit = 1e30f;

// The last time a shifted source time may reach, either way: the time line's end, less a margin that keeps
// t +- a frame within the int range.
inline constexpr TimeValue kLastShiftedTime = 2147483000;

// The time at which the source is read and written: t, shifted by offsetSeconds (truncated toward zero) when
// useOffset is set. A shifted time past the time line's end is held at +-kLastShiftedTime; an offset that is not
// finite shifts nothing.
TimeValue ShiftTime(TimeValue t, bool useOffset, float offsetSeconds);
// The span of times t' around t whose shifted reads fall in `valid`, for a read at t whose source was read at ts
// (ShiftTime, with the same offset) and holds over `valid`: valid moved back by ts - t, an end at or past the held
// range left open.
Interval ShiftBack(const Interval& valid, TimeValue ts, TimeValue t);

// Reads a float source into value; false (value untouched) when the owner, the index, the track or its type give
// nothing. valid is narrowed by the source.
bool ReadFloat(Animatable* owner, int subNum, TimeValue t, float& value, Interval& valid);
// How ReadFloat reads a parameter block's sub-animatable subNum: the entry (id, tab) as a float, as an int, or as
// zero (another type); kNone where it reads nothing. It stays true while the block's change stamp stays (the
// block's sub-animatables move only with its tables).
struct BlockFloatSource {
    enum Kind : unsigned char { kNone, kFloat, kInt, kZero };
    ParamID id = 0;
    Kind kind = kNone;
    int tab = 0;
};
BlockFloatSource ResolveBlockFloat(IParamBlock2* pb, int subNum);
// ReadFloat of a resolved block source (false for kNone).
bool ReadBlockFloat(IParamBlock2* pb, const BlockFloatSource& source, TimeValue t, float& value, Interval& valid);
// Writes a float source (relative: added to its current value). False when nothing was written.
bool WriteFloat(Animatable* owner, int subNum, TimeValue t, float value, int commit, GetSetMethod method);

// Reads a Point3 source (a Point3 parameter, or a position or Point3 controller) into value; false (value
// untouched) when the owner, the index or the track give nothing. A parameter of another type reads as zero.
bool ReadPoint3(Animatable* owner, int subNum, TimeValue t, Point3& value, Interval& valid);
// Writes a Point3 source (relative: added to its current value). False when nothing was written.
bool WritePoint3(Animatable* owner, int subNum, TimeValue t, Point3 value, int commit, GetSetMethod method);

// The controller at owner's sub-animatable subNum when its superclass is sclass (or sclass2 when given); else null.
Control* TrackControl(Animatable* owner, int subNum, SClass_ID sclass, SClass_ID sclass2 = 0);

// The source's parameter dimension, or null.
ParamDimension* SourceDim(Animatable* owner, int subNum);

// The links of a chain of connections that one read walks in a loop (each link's source is the next link), the
// first few kept without an allocation. A link holds the connection, the time it is read at, the busy mark the walk
// set on it (null when the link was busy already: a ring, read no further), the time its source is read at (ts) and
// the span its own parameters read on the way down hold over (own, in the link's time). The marks the walk set are
// cleared when the walk ends, also by an exception.
template <class Connection>
class ChainLinks {
public:
    struct Link {
        Connection* connection;
        TimeValue t;
        bool* mark;
        TimeValue ts = t;
        Interval own = FOREVER;
    };
    ChainLinks() = default;
    ChainLinks(const ChainLinks&) = delete;
    ChainLinks& operator=(const ChainLinks&) = delete;
    ~ChainLinks()
    {
        for (size_t i = 0; i < Size(); ++i)
            if (bool* m = (*this)[i].mark)
                *m = false;
    }
    // Adds a link; when busy is not yet set it is set, and cleared again when the walk ends.
    void Add(Connection* c, TimeValue t, bool& busy)
    {
        bool* mark = busy ? nullptr : &busy;
        busy = true;
        if (count < kLocal)
            local[count++] = Link{c, t, mark};
        else
            rest.push_back(Link{c, t, mark});
    }
    size_t Size() const { return count + rest.size(); }
    Link& operator[](size_t i) { return i < kLocal ? local[i] : rest[i - kLocal]; }
    Link& Back() { return (*this)[Size() - 1]; }

private:
    static constexpr size_t kLocal = 4;
    Link local[kLocal];
    size_t count = 0;
    std::vector<Link> rest;
};

// After cloning: the clone's owner reference (refIndex) is moved to the owner's clone when the same operation
// cloned the owner.
class ConnectionPostPatch : public PostPatchProc {
public:
    ConnectionPostPatch(ReferenceMaker* clonedControl, int ownerRef) : control(clonedControl), refIndex(ownerRef) {}
    int Proc(RemapDir& remap) override;

private:
    ReferenceMaker* control;
    int refIndex;
};

}  // namespace ConnectionTarget
