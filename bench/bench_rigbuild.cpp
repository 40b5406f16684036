// Speed of a rig build: CreateRig from the default guides of the spine type (22 nodes: controls, bones, helpers, the
// picker panel with its pickers, the pose kit) and of the face type (about 150 nodes: the face control and root
// bone, every face part's controls, bones and helpers, the face panel with its pickers), timed together with its
// undo step; the undo that takes the rig down again is outside the timing. The counter "nodes" is the number of
// nodes one build makes.
#include "rig/rigsystem.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

void BuildRepeatedly(benchmark::State& state, int type)
{
    // A panel picture is painted into the host's folder the first time: a scratch folder keeps it out of home.
    QTemporaryDir home;
    GetCOREInterface()->SetHomeDir(WStr(home.path().toStdWString()));
    OrvaneSDK::ResetScene();
    theHold.ClearUndoBuffer();
    theHold.SetUndoLimit(4);
    auto* rig = new RigSystem(FALSE);
    GetCOREInterface()->CreateObjectNode(rig);
    rig->SetType(type);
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

void BM_CreateSpineRig(benchmark::State& state) { BuildRepeatedly(state, RigType_Spine); }
void BM_CreateFaceRig(benchmark::State& state) { BuildRepeatedly(state, RigType_Face); }
BENCHMARK(BM_CreateSpineRig)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreateFaceRig)->Unit(benchmark::kMillisecond);

}  // namespace
