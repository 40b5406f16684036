// Repainting the panel view: one frame (background, controls, selection frame and handles) of a panel of 200
// controls, the eleven classes in turn in a grid, into an image of the view's size. Goal: below 4 ms a frame.
// A second case paints the same panel in edit mode with every other control selected.
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"
#include "uipanel/uipanelview.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

constexpr int kControls = 200;

void Build()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    OrvaneSDK::ResetScene();
    theHold.Reset();
    auto* panel = new UIPanel(FALSE);
    INode* node = GetCOREInterface()->CreateObjectNode(panel);
    SetActiveUIPanel(node);
    const int types[] = {kUICGroup, kUICPicker, kUICToggle, kUICAction, kUICHorizontalSlider, kUICVerticalSlider,
                         kUICDiagonalSlider, kUIC2DSlider, kUICHorizontalSpinner, kUICDiagonalSpinner,
                         kUIC2DSpinner, kUICVisibility, kUICLabel, kUICImage};
    OrvaneSDK::HoldSuspend suspend;
    for (int i = 0; i < kControls; ++i) {
        const Point2 pos(float(i % 20) * 60.0f, float(i / 20) * 60.0f);
        auto* c = AsUIControl(panel->AddControl(types[i % 14], pos, false));
        c->pblock->SetValue(uic_position, 0, pos);
        c->pblock->SetValue(uic_size, 0, Point2(50.0f, 50.0f));
        c->pblock->SetValue(uic_selected, 0, i % 2);
    }
}

void Paint(benchmark::State& state, bool edit)
{
    Build();
    SetUIPanelTransforming(edit ? TRUE : FALSE);
    QUIPanelView view;
    view.UpdateViewSize();
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.RenderFrame(image);
        benchmark::DoNotOptimize(image.constBits());
    }
    SetUIPanelTransforming(FALSE);
    SetActiveUIPanel(nullptr);
}

void BM_RepaintUseMode(benchmark::State& state) { Paint(state, false); }
void BM_RepaintEditMode(benchmark::State& state) { Paint(state, true); }

BENCHMARK(BM_RepaintUseMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintEditMode)->Unit(benchmark::kMillisecond);

}  // namespace
