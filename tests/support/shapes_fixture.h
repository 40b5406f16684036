// What the shape tests share: a recording graphics window, the polylines it recorded, and the module handle the
// string table needs.
#pragma once

#include "stringtable.h"

#include <orvane/viewport.h>

#include <gtest/gtest.h>

#include <vector>

namespace shapetest {

// A window looking down the Z axis (top view) of the given size, its camera showing `worldWidth` units across.
inline GraphicsWindow TopWindow(int w = 400, int h = 400, float worldWidth = 200.0f)
{
    GraphicsWindow gw(w, h, VIEW_TOP);
    gw.camera().SetWorldWidth(worldWidth);
    return gw;
}

// The polylines of the recording, in drawing order.
inline std::vector<const GWPrimitive*> Polylines(const GraphicsWindow& gw)
{
    std::vector<const GWPrimitive*> out;
    for (const GWPrimitive& p : gw.getRecording())
        if (p.kind == GWPrimKind::Polyline)
            out.push_back(&p);
    return out;
}

// The point counts of the recorded polylines.
inline std::vector<int> PolylineSizes(const GraphicsWindow& gw)
{
    std::vector<int> out;
    for (const GWPrimitive* p : Polylines(gw))
        out.push_back(static_cast<int>(p->world.size()));
    return out;
}

// The calls DrawPolyline makes for a polyline of n points: one call up to 32 points, else open chunks of at most 32
// points starting 31 apart, and a closing two-point call when closed.
inline std::vector<int> ChunkSizes(int n, bool closed)
{
    if (n <= 32)
        return {n};
    std::vector<int> out;
    int remaining = n;
    for (int c = 0; c < (n - 1) / 31 + 1; ++c, remaining -= 31)
        out.push_back(remaining < 32 ? remaining : 32);
    if (closed)
        out.push_back(2);
    return out;
}

// Keeps a module handle stored while a test runs, as the library entry does at load, so that the string table
// answers.
class WithStrings : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = Veltrik::GetModuleInstance();
        Veltrik::SetModuleInstance(&marker_);
    }
    void TearDown() override { Veltrik::SetModuleInstance(saved_); }

private:
    static inline int marker_ = 0;
    HINSTANCE saved_ = nullptr;
};

}  // namespace shapetest
