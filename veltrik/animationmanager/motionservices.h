// The services of the animation manager that skeleton matching, motion import and the bake use: node tags, and the
// capture and apply of animation data.
//
// A node's tags are the tags string of its AnimationManagerMod, else the rig bone ids of its row in the active
// skeleton map; tag lists are compared item by item (split at commas, blanks trimmed, exact match). CollectAnimation
// fills a buffer from the nodes the flags select (the selection without 0x4); ApplyAnimation puts one on the
// selected rigs and answers false, changing nothing, for a buffer it refuses. The import start offset (ticks) is
// added to the times of the keys the next motion-import apply writes.
#pragma once

#include <orvane/base.h>
#include <orvane/node.h>

#include <string>
#include <vector>

namespace Veltrik {

using AnimationData = std::vector<BYTE>;

inline constexpr DWORD kImportAnimOverTime = 0x1;
inline constexpr DWORD kImportWholeRigs = 0x8;
inline constexpr DWORD kImportMeasures = 0x1000000;
inline constexpr DWORD kImportRelativePos = 0x2000000;
inline constexpr DWORD kImportBakeEveryFrame = 0x8000000;

std::wstring GetNodeTags(INode* node);
bool CompareTags(const std::wstring& a, const std::wstring& b);
void CollectAnimation(AnimationData& out, DWORD flags);
bool ApplyAnimation(const AnimationData& data, DWORD flags, BOOL ownUndo, const std::wstring& sourceName);
void SetImportStartOffset(TimeValue offset);

}  // namespace Veltrik
