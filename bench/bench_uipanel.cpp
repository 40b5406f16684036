// Editing speed of a picker panel of 500 controls (labels in a grid, every other one selected): each arrangement
// command of TransformSelectedControls, selecting all controls, inverting the selection, and reading a parameter
// of the selection, each as one undo step that is undone again so that every iteration starts from the same panel.
// Nothing selects scene nodes (no picker has nodes), so the panel's own work is measured.
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int kControls = 500;

UIPanel* Build()
{
    OrvaneSDK::ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    auto* panel = new UIPanel(FALSE);
    GetCOREInterface()->CreateObjectNode(panel);
    OrvaneSDK::HoldSuspend suspend;
    for (int i = 0; i < kControls; ++i) {
        auto* c = AsUIControl(panel->AddControl(kUICLabel, Point2(float(i % 25) * 40.0f, float(i / 25) * 30.0f), false));
        c->pblock->SetValue(uic_size, 0, Point2(30.0f + float(i % 7), 20.0f + float(i % 5)));
        c->pblock->SetValue(uic_selected, 0, i % 2);
    }
    return panel;
}

void BM_Transform(benchmark::State& state)
{
    UIPanel* panel = Build();
    const int type = static_cast<int>(state.range(0));
    for (auto _ : state) {
        panel->TransformSelectedControls(type);
        state.PauseTiming();
        theHold.Undo();
        theHold.ClearUndoBuffer();
        state.ResumeTiming();
    }
    state.SetLabel("transform " + std::to_string(type));
}
BENCHMARK(BM_Transform)->DenseRange(0, 12)->Unit(benchmark::kMillisecond);

void BM_SelectAll(benchmark::State& state)
{
    UIPanel* panel = Build();
    for (auto _ : state) {
        panel->SetControlSelection(0);
        state.PauseTiming();
        theHold.Undo();
        theHold.ClearUndoBuffer();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond);

void BM_InvertSelection(benchmark::State& state)
{
    UIPanel* panel = Build();
    for (auto _ : state) {
        panel->SetControlSelection(2);
        state.PauseTiming();
        theHold.Undo();
        theHold.ClearUndoBuffer();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InvertSelection)->Unit(benchmark::kMillisecond);

void BM_ReadSelectionParam(benchmark::State& state)
{
    UIPanel* panel = Build();
    for (auto _ : state) {
        int count = 0;
        bool different = false;
        benchmark::DoNotOptimize(panel->GetSelectedControlsParam(uic_position, count, different));
    }
}
BENCHMARK(BM_ReadSelectionParam)->Unit(benchmark::kMicrosecond);

}  // namespace
