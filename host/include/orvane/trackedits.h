// The stamp of the key-frame tracks' values: what lets a reader keep what such tracks answered.
//
// TrackEditStamp moves (it never goes back) with every change of any of the host's key-frame tracks (the Bezier and
// TCB float, position, point3, colour, rotation and scale tracks): their keys, their value without keys, their
// out-of-range types, undo and redo of any of these, and their loads, whether reference messages are on or off.
// A reader that keeps what such tracks answered at a time, over the validity they answered with it, may answer from
// what it kept while the stamp stays where it was when it read them. Controllers that keep values made of such
// tracks (an Euler rotation's angles) call TouchTrackEdits whenever what they answer changes otherwise (their order,
// their references, a value set straight into what they keep), so that the same rule holds for what they answer.
#pragma once

#include <cstdint>

std::uint64_t TrackEditStamp();
void TouchTrackEdits();
