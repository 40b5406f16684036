// Speed of the rig guides: rebuilding the two-legged guide layout (112 points with the default counts, all
// previous positions looked up by name), and one guide edit in the viewport with its undo record (a move of a
// selected hand with affect-children and mirror, inside a hold that is then accepted).
#include "rig/rigsystem.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <benchmark/benchmark.h>

namespace {

RigSystem* MakeRig()
{
    OrvaneSDK::ResetScene();
    theHold.ClearUndoBuffer();
    auto* rig = new RigSystem(FALSE);
    GetCOREInterface()->CreateObjectNode(rig);
    return rig;
}

void BM_RebuildBipedGuides(benchmark::State& state)
{
    RigSystem* rig = MakeRig();
    for (auto _ : state) {
        rig->RebuildGuides(false);
        benchmark::DoNotOptimize(rig->points.data());
    }
    state.counters["points"] = static_cast<double>(rig->GetNumPoints());
}
BENCHMARK(BM_RebuildBipedGuides)->Unit(benchmark::kMicrosecond);

void BM_GuideEditWithUndo(benchmark::State& state)
{
    RigSystem* rig = MakeRig();
    theHold.SetUndoLimit(8);
    rig->points[rig->FindPointByName(L"r_hand")].selected = 1;
    rig->numSelectedPoints = 1;
    Matrix3 partm(1), axis(1);
    Point3 offset(0.1f, 0.0f, 0.0f);
    for (auto _ : state) {
        theHold.Begin();
        rig->Move(0, partm, axis, offset);
        theHold.Accept(L"Move");
    }
}
BENCHMARK(BM_GuideEditWithUndo)->Unit(benchmark::kMicrosecond);

}  // namespace
