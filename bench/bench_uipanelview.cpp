// Repainting the panel view: one frame (background, controls, selection frame and handles) of a panel of 200
// controls, the eleven classes in turn in a grid, into an image of the view's size. Goal: below 4 ms a frame.
// A second case paints the same panel in edit mode with every other control selected. Two more paint what costs in
// proportion to what is shown, not to what a control covers: a 40,000 x 40,000 label whose text changes every frame
// (a new text mask each time) and a 4,000 x 4,000 picture in a 200 x 200 image control, each into a 200 x 200 view.
// Goal: below 2 ms a frame, with a mask of the view's size at most and the picture decoded once at 200 x 200.
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"
#include "uipanel/uipanelview.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <orvane/qtwidgets.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kControls = 200;

void Application()
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) {
        new QApplication(argc, argv);
        OrvaneSDK::ApplyHostUIFont();
    }
}

void Build()
{
    Application();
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

// A panel of one control of the type, at (x, y) with size (w, h).
UIControl* One(int type, float x, float y, float w, float h)
{
    Application();
    OrvaneSDK::ResetScene();
    theHold.Reset();
    auto* panel = new UIPanel(FALSE);
    SetActiveUIPanel(GetCOREInterface()->CreateObjectNode(panel));
    OrvaneSDK::HoldSuspend suspend;
    auto* c = AsUIControl(panel->AddControl(type, Point2(x, y), false));
    c->pblock->SetValue(uic_position, 0, Point2(x, y));
    c->pblock->SetValue(uic_size, 0, Point2(w, h));
    c->pblock->SetValue(uic_selected, 0, 0);
    return c;
}

void BM_RepaintHugeLabel(benchmark::State& state)
{
    UIControl* label = One(kUICLabel, -19900.0f, -19900.0f, 40000.0f, 40000.0f);
    QUIPanelView view;
    QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
    int frame = 0;
    for (auto _ : state) {
        {
            OrvaneSDK::HoldSuspend suspend;
            label->pblock->SetValue(uic_label, 0, (L"Label " + std::to_wstring(++frame)).c_str());
        }
        view.RenderFrame(image);
        benchmark::DoNotOptimize(image.constBits());
    }
    SetActiveUIPanel(nullptr);
}

void BM_RepaintLargePicture(benchmark::State& state)
{
    const QString path = QDir::temp().filePath("bench-uipanelview-picture.png");
    QImage picture(4000, 4000, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.save(path);
    UIControl* image = One(kUICImage, 0.0f, 0.0f, 200.0f, 200.0f);
    {
        OrvaneSDK::HoldSuspend suspend;
        image->pblock->SetValue(uic_image, 0, path.toStdWString().c_str());
    }
    QUIPanelView view;
    QImage frame(200, 200, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.RenderFrame(frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    SetActiveUIPanel(nullptr);
    QFile::remove(path);
}

void BM_RepaintUseMode(benchmark::State& state) { Paint(state, false); }
void BM_RepaintEditMode(benchmark::State& state) { Paint(state, true); }

BENCHMARK(BM_RepaintUseMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintEditMode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintHugeLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintLargePicture)->Unit(benchmark::kMillisecond);

}  // namespace
