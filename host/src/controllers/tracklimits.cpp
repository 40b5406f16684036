// The track tree's limits: how deep a track lies and how deep a controller reaches.
#include <orvane/tracklimits.h>

#include <orvane/ids.h>
#include <orvane/node.h>
#include <orvane/ref.h>
#include <orvane/stdctrl.h>

#include <algorithm>
#include <unordered_map>

namespace OrvaneSDK {
namespace {

constexpr int kPast = kMaxTrackDepth + 1;

// A walk first goes as a tree walk, remembering nothing (the common case, with no allocation); past a budget of
// visits (controllers shared by many owners, a cycle of a damaged scene) it starts again remembering what it
// measured, so every animatable is measured once.
using Memo = std::unordered_map<Animatable*, int>;
constexpr long kPlainVisits = 1L << 16;

// Height without a memo, or -1 when the budget runs out. Levels past kPast count no further.
int PlainHeight(Animatable* a, int level, long& budget)
{
    if (level > kPast)
        return 0;
    if (--budget < 0)
        return -1;
    int h = 0;
    const int n = a->NumSubs();
    for (int i = 0; i < n && h < kPast; ++i)
        if (Animatable* s = a->SubAnim(i)) {
            const int r = PlainHeight(s, level + 1, budget);
            if (r < 0)
                return -1;
            h = std::max(h, std::min(kPast, 1 + r));
        }
    return h;
}

int Height(Animatable* a, Memo& memo)
{
    if (auto it = memo.find(a); it != memo.end())
        return it->second;
    memo[a] = 0;
    int h = 0;
    const int n = a->NumSubs();
    for (int i = 0; i < n && h < kPast; ++i)
        if (Animatable* s = a->SubAnim(i))
            h = std::max(h, std::min(kPast, 1 + Height(s, memo)));
    memo[a] = h;
    return h;
}

bool HoldsAsSub(ReferenceMaker* owner, Animatable* a)
{
    const int n = owner->NumSubs();
    for (int i = 0; i < n; ++i)
        if (owner->SubAnim(i) == a)
            return true;
    return false;
}

// The node's own tracks hang from the node itself or from its modifier stack.
bool IsTrackRoot(ReferenceMaker* owner)
{
    return dynamic_cast<INode*>(owner) || owner->SuperClassID() == GEN_DERIVOB_CLASS_ID;
}

// Depth without a memo, or -1 when the budget runs out.
int PlainDepth(Animatable* a, int level, long& budget)
{
    auto* t = dynamic_cast<ReferenceTarget*>(a);
    if (!t || level > kPast)
        return 0;
    if (--budget < 0)
        return -1;
    int d = 0;
    for (int i = 0; i < t->NumDependents() && d < kPast; ++i) {
        ReferenceMaker* owner = t->GetDependent(i);
        if (!owner || IsTrackRoot(owner) || !HoldsAsSub(owner, a))
            continue;
        const int r = PlainDepth(owner, level + 1, budget);
        if (r < 0)
            return -1;
        d = std::max(d, std::min(kPast, 1 + r));
    }
    return d;
}

int Depth(Animatable* a, Memo& memo)
{
    auto* t = dynamic_cast<ReferenceTarget*>(a);
    if (!t)
        return 0;
    if (auto it = memo.find(a); it != memo.end())
        return it->second;
    memo[a] = 0;
    int d = 0;
    for (int i = 0; i < t->NumDependents() && d < kPast; ++i) {
        ReferenceMaker* owner = t->GetDependent(i);
        if (!owner || IsTrackRoot(owner) || !HoldsAsSub(owner, a))
            continue;
        d = std::max(d, std::min(kPast, 1 + Depth(owner, memo)));
    }
    memo[a] = d;
    return d;
}

}  // namespace

int TrackHeight(Animatable* a)
{
    if (!a)
        return 0;
    long budget = kPlainVisits;
    if (const int h = PlainHeight(a, 0, budget); h >= 0)
        return h;
    Memo memo;
    return Height(a, memo);
}

int TrackDepth(Animatable* a)
{
    if (!a)
        return 0;
    long budget = kPlainVisits;
    if (const int d = PlainDepth(a, 0, budget); d >= 0)
        return d;
    Memo memo;
    return Depth(a, memo);
}

bool TrackNestingFits(Animatable* owner, Animatable* c)
{
    if (!c)
        return true;
    const int h = TrackHeight(c);
    if (h > kMaxTrackDepth)
        return false;
    // Under a node (or its modifier stack) c is one of the node's own tracks, at depth 0.
    auto* maker = dynamic_cast<ReferenceMaker*>(owner);
    const int slot = !owner || (maker && IsTrackRoot(maker)) ? 0 : TrackDepth(owner) + 1;
    // A list's entry brings its weight along: a track of the list's weights block, which lies beside the entry, so
    // the weight lies one level below the entry's slot.
    const int reach = GetIListControlInterface(owner) ? std::max(h, 1) : h;
    return slot + reach <= kMaxTrackDepth;
}

std::wstring TrackLimitRefusal(Animatable* owner, int sub, Animatable* c)
{
    if (IListControl* list = GetIListControlInterface(owner))
        if (sub >= list->GetCount() && list->GetCount() >= kMaxListEntries)
            return L"a list controller holds at most " + std::to_wstring(kMaxListEntries) + L" entries";
    if (!TrackNestingFits(owner, c))
        return L"tracks nest at most " + std::to_wstring(kMaxTrackDepth) + L" levels below their node";
    return {};
}

std::wstring NodeTrackLimitRefusal(INode* node)
{
    if (!node)
        return {};
    Animatable* tracks[] = {node->GetTMController(), node->GetVisController(), node->GetObjectRefTarget()};
    for (Animatable* t : tracks) {
        if (!t)
            continue;
        // Under a modifier stack the modifiers and the base object are the node's own tracks.
        const bool stack = t->SuperClassID() == GEN_DERIVOB_CLASS_ID;
        const int n = stack ? t->NumSubs() : 1;
        for (int i = 0; i < n; ++i)
            if (!TrackNestingFits(nullptr, stack ? t->SubAnim(i) : t))
                return L"its tracks nest deeper than " + std::to_wstring(kMaxTrackDepth) + L" levels below it";
    }
    return {};
}

}  // namespace OrvaneSDK
