// IWorkedFromWatched: how a holder of weak references says what it works out of a watched target. A weak reference
// is no dependency and counts in no loop test; but a holder whose outputs are made from what it watches (an IK
// chain's joints from its goal) answers GetInterface(WORKED_FROM_WATCHED_INTERFACE) on the maker its monitor names
// (IRefTargMonitor::MonitorHolder), and the dependency test (TestForLoop, REFMSG_TEST_DEPENDENCY) goes on from what
// it names as from real dependents of the target: a link or reference that would make the target follow them is
// refused.
#pragma once

#include <orvane/ref.h>

#include <vector>

inline constexpr ULONG WORKED_FROM_WATCHED_INTERFACE = 0x5A3C0E18;  // IWorkedFromWatched part of a monitor's holder

// How many holders answering IWorkedFromWatched live now: while none does, the dependency test asks no weak watch.
int& WorkedFromWatchedHolders();

class IWorkedFromWatched {
public:
    IWorkedFromWatched() { ++WorkedFromWatchedHolders(); }
    IWorkedFromWatched(const IWorkedFromWatched&) { ++WorkedFromWatchedHolders(); }
    IWorkedFromWatched& operator=(const IWorkedFromWatched&) = default;
    virtual ~IWorkedFromWatched() { --WorkedFromWatchedHolders(); }
    // Appends to out what the holder works out of target (never null); nothing when it reads nothing of it.
    virtual void WorkedFromWatched(RefTargetHandle target, std::vector<ReferenceTarget*>& out) = 0;
    // Appends what the holder makes out of target that the test marks without going on from it (never null): a node
    // whose matrix the holder makes while what references it reads it only to find the holder (an IK chain's own
    // node, which every element's control names). Linking target under such a node is refused.
    virtual void MadeFromWatched(RefTargetHandle target, std::vector<ReferenceTarget*>& out) {}
    // Whether maker is one of those that reference what MadeFromWatched names only to find the holder (an IK chain's
    // element control, whose block names the chain's node): a loop test started at maker flags nothing
    // MadeFromWatched names, so such a reference made again by an undo or redo is no loop.
    virtual bool FindsHolderThrough(ReferenceMaker* maker) { return false; }
};
