// Placements: every scene node's world matrix at a time, by handle (handles survive undo, redo and a save and
// load), with its name for messages; SamePlacements compares two of them within a tolerance and names the worst
// nodes when they differ. For tests that compare what a scene shows with what a fresh evaluation or a reload shows.
#pragma once

#include "nodehelpers.h"

#include <orvane/matrix3.h>
#include <orvane/node.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

namespace testsupport {

struct Placement {
    std::wstring name;
    Matrix3 tm;
};
using Placements = std::map<ULONG, Placement>;

inline Placements PlacementsAt(TimeValue t)
{
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    Placements out;
    for (int i = 0; i < nodes.Count(); ++i)
        if (!nodes[i]->IsRootNode())
            out[nodes[i]->GetHandle()] = {nodes[i]->GetName(), nodes[i]->GetNodeTM(t)};
    return out;
}

// The largest difference of two matrices' rows, compared as vectors.
inline float RowDistance(const Matrix3& a, const Matrix3& b)
{
    float d = 0.0f;
    for (int r = 0; r < 4; ++r)
        d = std::max(d, Length(a.GetRow(r) - b.GetRow(r)));
    return d;
}

// The same nodes, each within tol; the failure names the first six nodes that differ.
inline ::testing::AssertionResult SamePlacements(const Placements& shown, const Placements& other, float tol)
{
    auto narrow = [](const std::wstring& s) { return std::string(s.begin(), s.end()); };
    std::ostringstream out;
    int bad = 0;
    if (shown.size() != other.size())
        out << shown.size() << " nodes vs " << other.size() << "; ";
    for (const auto& [handle, p] : shown) {
        auto it = other.find(handle);
        if (it == other.end()) {
            out << narrow(p.name) << " missing; ";
            ++bad;
            continue;
        }
        const float d = RowDistance(p.tm, it->second.tm);
        if (!(d <= tol) && ++bad <= 6) {
            const Point3 a = p.tm.GetTrans(), b = it->second.tm.GetTrans();
            out << narrow(p.name) << " off by " << d << " at (" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x
                << ", " << b.y << ", " << b.z << "); ";
        }
    }
    if (bad == 0 && shown.size() == other.size())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " nodes differ: " << out.str();
}

}  // namespace testsupport
