// Pose kit speed: painting the thumbnail grid of a kit of 60 poses (every paint decodes every thumbnail, the view
// keeps no image cache), and writing and reading the pose-kit data of those poses (verification included).
#include "poses/posekit.h"
#include "poses/posekitview.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <benchmark/benchmark.h>

namespace {

// Build derives a colour from the index, so the count must stay at 64 or below: pose 59 gives red
// 236 and green 19, while index 64 would give 256, outside the range of QColor.
constexpr int kPoses = 60;

PoseKit* Build()
{
    // QApplication keeps references to argc and argv, so they are static to outlive this call. The
    // application is made once and left alive, since Build runs again for each benchmark run and
    // widgets need it.
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    OrvaneSDK::ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    auto* kit = new PoseKit(FALSE);
    INode* node = GetCOREInterface()->CreateObjectNode(kit);
    SetActivePoseKit(node);
    for (int i = 0; i < kPoses; ++i) {
        QImage thumb(90, 90, QImage::Format_RGB888);
        thumb.fill(QColor(i * 4, 255 - i * 4, 128));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        thumb.save(&buffer, "PNG");
        auto* p = new Pose;
        p->name = (L"Pose" + std::to_wstring(i)).c_str();
        p->thumbnail.assign(png.begin(), png.end());
        p->buffer.assign(2000, static_cast<BYTE>(i));
        kit->poses.Append(1, &p);
    }
    return kit;
}

void BM_PaintGrid(benchmark::State& state)
{
    Build();
    QPoseKitView view;
    view.resize(640, 100);
    view.UpdateMinimumHeight();
    // The width is set first, then the view grows to the minimum height it reports, and the image
    // takes its size from the result.
    view.resize(640, view.minimumHeight());
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state)
        view.render(&image);
}
BENCHMARK(BM_PaintGrid)->Unit(benchmark::kMillisecond);

void BM_DataRoundTrip(benchmark::State& state)
{
    PoseKit* kit = Build();
    auto* into = new PoseKit(FALSE);
    // This must come after Build, whose ResetScene would clear the node made here.
    GetCOREInterface()->CreateObjectNode(into);
    std::vector<BYTE> bytes;
    for (auto _ : state) {
        kit->BuildPoseKitData(bytes, nullptr);
        OrvaneSDK::HoldSuspend suspend;
        into->AddPosesFromData(bytes, false);
        // Empties the receiving kit, which would otherwise grow by 60 poses with every iteration.
        into->DeleteAllPoses();
    }
    // Counts the data once per iteration although it is both written and read, so the figure is
    // the rate of whole round trips.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DataRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
