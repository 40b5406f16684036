// Limits of the track tree that the host's editing calls share with every file that records tracks: an edit past a
// limit is refused, so no scene holds what a writer or reader would have to refuse.
#pragma once

#include <string>

class Animatable;
class INode;

namespace OrvaneSDK {

// The most entries a list controller holds; its file refuses a longer list.
inline constexpr int kMaxListEntries = 1 << 16;

// The deepest a track lies below its node. The node's own tracks (transform, visibility, object, modifiers) lie at
// depth 0 and every sub-animatable one level below its owner. Assigning a controller that would put a track deeper
// is refused, and so is recording one.
inline constexpr int kMaxTrackDepth = 512;

// Levels of sub-animatables below a: 0 for none. Counted no further than kMaxTrackDepth + 1.
int TrackHeight(Animatable* a);
// Depth of a below its node: 0 for a node's own track and for an animatable that lies under no other track (the
// deepest where it lies under several). Counted no further than kMaxTrackDepth + 1.
int TrackDepth(Animatable* a);
// True when c, made a sub-animatable of owner, keeps every track within kMaxTrackDepth.
bool TrackNestingFits(Animatable* owner, Animatable* c);
// Why a limit refuses c as sub-animatable sub of owner (a full list, a nesting too deep); empty when none does.
std::wstring TrackLimitRefusal(Animatable* owner, int sub, Animatable* c);
// Why the node's own tracks (transform, visibility, object and modifiers) reach past kMaxTrackDepth, which only an
// older scene holds; empty when they do not. A copy of such a node is refused (Interface::CloneNode).
std::wstring NodeTrackLimitRefusal(INode* node);

}  // namespace OrvaneSDK
