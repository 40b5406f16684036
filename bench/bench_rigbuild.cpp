// Speed of a rig build: CreateRig of the spine type from its default guides (22 nodes: controls, bones, helpers,
// the picker panel with its pickers, the pose kit), timed together with its undo step; the undo that takes the rig
// down again is outside the timing. The counter "nodes" is the number of nodes one build makes.
#include "rig/rigsystem.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

#include <benchmark/benchmark.h>

namespace {

void BM_CreateSpineRig(benchmark::State& state)
{
    OrvaneSDK::ResetScene();
    theHold.ClearUndoBuffer();
    theHold.SetUndoLimit(4);
    auto* rig = new RigSystem(FALSE);
    GetCOREInterface()->CreateObjectNode(rig);
    rig->SetType(RigType_Spine);
    int nodes = 0;
    for (auto _ : state) {
        if (!rig->CreateRig()) {
            state.SkipWithError("the build failed");
            break;
        }
        state.PauseTiming();
        nodes = rig->pblock->Count(rig_nodes);
        theHold.Undo();
        state.ResumeTiming();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_CreateSpineRig)->Unit(benchmark::kMillisecond);

}  // namespace
