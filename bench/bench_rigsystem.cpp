// Speed of the rig guides: rebuilding the two-legged guide layout (112 points with the default counts, all
// previous positions looked up by name), one guide edit in the viewport with its undo record (a move of a
// selected hand with affect-children and mirror, inside a hold that is then accepted), and the layout at the node
// cap: the largest counts a rig takes, where the guides are as many as the builds' limit allows.
#include "rig/rigsystem.h"
#include "rig/body/rigbuildkit.h"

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

// The two-legged rig at the node cap: `bones` finger bones with 99 fingers (deep digits), or as many arm pairs as fit
// (many limbs), the largest value that keeps the rig within the cap. The counter `points` is the guides' size.
void AtTheCap(benchmark::State& state, ParamID grown, int fingers)
{
    RigSystem* rig = MakeRig();
    rig->pblock->SetValue(rig_fingers, 0, fingers);
    int value = 99;
    while (value > 1 && rig->NodeFigureWith(grown, value) > Veltrik::RigBuilders::BuildNodeLimit())
        --value;
    rig->pblock->SetValue(grown, 0, value);
    for (auto _ : state) {
        rig->RebuildGuides(false);
        benchmark::DoNotOptimize(rig->points.data());
    }
    state.counters["points"] = static_cast<double>(rig->GetNumPoints());
    state.counters["count"] = value;
    state.counters["nodes"] = static_cast<double>(rig->NodeFigure());
}

void BM_GuideLayoutAtTheCap_FingerBones(benchmark::State& state) { AtTheCap(state, rig_finger_bones, 99); }
BENCHMARK(BM_GuideLayoutAtTheCap_FingerBones)->Unit(benchmark::kMillisecond);

void BM_GuideLayoutAtTheCap_ArmPairs(benchmark::State& state) { AtTheCap(state, rig_arm_pairs, 99); }
BENCHMARK(BM_GuideLayoutAtTheCap_ArmPairs)->Unit(benchmark::kMillisecond);

}  // namespace
