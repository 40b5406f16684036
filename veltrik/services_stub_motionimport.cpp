// Stand-ins for the animation manager's tag, capture and apply services that motion import calls. Tags come from the
// node's AnimationManagerMod (read by parameter id) or the active skeleton map; capture and apply do nothing (an
// empty buffer, nothing applied). The animation manager defines them strongly, and its definitions are linked
// instead.
#include "animationmanager/motionservices.h"
#include "animationmanager/skeletonpresets.h"
#include "controllers/rigcontrol.h"

#include <orvane/paramblock.h>

namespace Veltrik {

namespace {
std::vector<std::wstring> SplitTagList(const std::wstring& list)
{
    std::vector<std::wstring> out;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(L',', start);
        if (end == std::wstring::npos)
            end = list.size();
        std::wstring item = list.substr(start, end - start);
        const size_t a = item.find_first_not_of(L" \t");
        const size_t b = item.find_last_not_of(L" \t");
        if (a != std::wstring::npos)
            out.push_back(item.substr(a, b - a + 1));
        start = end + 1;
    }
    return out;
}
}  // namespace

__attribute__((weak)) std::wstring GetNodeTags(INode* node)
{
    using namespace AnimManagerServices;
    if (!node)
        return {};
    if (IParamBlock2* pb = GetAnimationManagerParams(GetAnimationManagerMod(node))) {
        const MCHAR* s = pb->GetStr(kAMTags, 0);
        return s ? s : L"";
    }
    return GetSkeletonMapBoneIds(node);
}

__attribute__((weak)) bool CompareTags(const std::wstring& a, const std::wstring& b)
{
    const auto la = SplitTagList(a), lb = SplitTagList(b);
    for (const auto& x : la)
        for (const auto& y : lb)
            if (x == y)
                return true;
    return false;
}

__attribute__((weak)) void CollectAnimation(AnimationData& out, DWORD) { out.clear(); }

__attribute__((weak)) bool ApplyAnimation(const AnimationData&, DWORD, BOOL, const std::wstring&) { return false; }

__attribute__((weak)) void SetImportStartOffset(TimeValue) {}

}  // namespace Veltrik
