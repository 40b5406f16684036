// Motion import of 1,000 frames of a 50-bone skeleton: BM_ParseMotion reads the BVH text into memory, BM_CreateNodes
// also makes the keyed nodes, and BM_ImportAndApply runs the whole import of a toolkit clip onto a selected rig
// node (load, map, capture, apply, delete). time_per_frame is the time of one frame of motion.
#include "animationmanager/import/motionimport.h"
#include "animationmanager/import/skeletonpresets.h"

#include <orvane/classdesc.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/importer.h>
#include <orvane/stdobjects.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

// kBones and kFrames shape the BVH text that the three benchmarks share through Bvh(), and kFrames
// also divides the measured time in their counters. The two must match the text, so change them
// here and not inside a benchmark.
constexpr int kBones = 50;
constexpr int kFrames = 1000;

// A chain of 50 joints named after the clip table's rows, every joint with three rotation channels.
std::string MakeBvh()
{
    int count = 0;
    // The loop below indexes the table by kBones, not by count, so the table needs at least 50
    // rows.
    const Veltrik::SkeletonMapEntry* t = Veltrik::GetSkeletonTable(Veltrik::MorvikClip, count);
    std::string s = "HIERARCHY\n";
    for (int i = 0; i < kBones; ++i) {
        const std::wstring w = t[i].sourceBoneName;
        // Copying wchar_t to char one by one keeps a name intact only while it is plain ASCII. The
        // brace opened here stays open, so the next joint nests inside this one and the skeleton
        // becomes a chain.
        s += (i == 0 ? "ROOT " : "JOINT ") + std::string(w.begin(), w.end()) + "\n{\nOFFSET 0 2 0\n";
        s += i == 0 ? "CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation\n"
                    : "CHANNELS 3 Zrotation Xrotation Yrotation\n";
    }
    s += "End Site\n{\nOFFSET 0 2 0\n}\n";
    // Closes the braces left open by the joints, one for each; the end site has closed its own.
    for (int i = 0; i < kBones; ++i)
        s += "}\n";
    s += "MOTION\nFrames: " + std::to_string(kFrames) + "\nFrame Time: 0.0333333\n";
    for (int f = 0; f < kFrames; ++f) {
        // Values must follow the channel order declared above: three root positions, then Z, X and
        // Y rotations per joint, 3 + 50 * 3 = 153 numbers a line. Frame 100 starts "10.000000 90
        // 0", and joint 3 gets 103 % 90 = 13, 100 % 45 = 10 and 5.
        s += std::to_string(f * 0.1) + " 90 0";
        for (int i = 0; i < kBones; ++i)
            s += " " + std::to_string((f + i) % 90) + " " + std::to_string(f % 45) + " 5";
        s += "\n";
    }
    return s;
}

const std::string& Bvh()
{
    static const std::string text = MakeBvh();
    return text;
}

void BM_ParseMotion(benchmark::State& state)
{
    for (auto _ : state) {
        OrvaneSDK::MotionData motion;
        benchmark::DoNotOptimize(OrvaneSDK::ParseMotion(Bvh().data(), Bvh().size(), motion));
    }
    // The rate flag multiplies kFrames by the iterations and divides by the elapsed time, and
    // kInvert turns that into seconds per frame: a 50 ms iteration shows as 50 us.
    state.counters["time_per_frame"] =
        benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParseMotion)->Unit(benchmark::kMillisecond);

void BM_CreateNodes(benchmark::State& state)
{
    OrvaneSDK::MotionData motion;
    OrvaneSDK::ParseMotion(Bvh().data(), Bvh().size(), motion);
    for (auto _ : state) {
        state.PauseTiming();
        // Clears the nodes of the previous iteration with the clock stopped, so that each pass
        // starts from an empty scene.
        OrvaneSDK::ResetScene();
        state.ResumeTiming();
        OrvaneSDK::HoldSuspend suspend;
        INodeTab nodes;
        benchmark::DoNotOptimize(OrvaneSDK::CreateMotionNodes(motion, nodes));
    }
    state.counters["time_per_frame"] =
        benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CreateNodes)->Unit(benchmark::kMillisecond);

void BM_ImportAndApply(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("walk.clp");
    {
        // The inner scope closes the file, which flushes it to disk before the import opens it by
        // path.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(Bvh().data(), qint64(Bvh().size()));
    }
    for (auto _ : state) {
        state.PauseTiming();
        OrvaneSDK::ResetScene();
        Interface* ip = GetCOREInterface();
        INode* rig = ip->CreateObjectNode(static_cast<Object*>(GetPointHelpDesc()->Create(FALSE)));
        // The import call receives only the path, so the target is passed by selection; the reset
        // removes the old node, hence a new one is made and selected every time.
        ip->SelectNode(rig);
        state.ResumeTiming();
        Veltrik::ImportAnimation(path.toStdWString());
    }
    state.counters["time_per_frame"] =
        benchmark::Counter(double(kFrames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportAndApply)->Unit(benchmark::kMillisecond);

}  // namespace
