// Speed of the face morph modifiers on a 100,000-vertex mesh (a symmetric grid of 317 x 316 points, mirror plane
// x = 0): Mirror Morph "Flip" with its table built, Corrective Morph with main and pose models of the same size,
// and the mirror table build itself. The counter "per_vertex" is the time per vertex of one evaluation.
#include "modifiers/correctivemorph.h"
#include "modifiers/mirrormorph.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/polymesh.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int kColumns = 317;
constexpr int kRows = 316;

MNMesh Grid(float lift)
{
    MNMesh m;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) {
            const float x = static_cast<float>(c - kColumns / 2);
            m.NewVert(Point3(x, static_cast<float>(r), lift * x * x / 1000.0f));
        }
    return m;
}

void PerVertex(benchmark::State& state, int n)
{
    state.counters["per_vertex"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate |
                                                                            benchmark::Counter::kInvert);
}

void BM_MirrorMorphFlip(benchmark::State& state)
{
    OrvaneSDK::ResetScene();
    OrvaneSDK::HoldSuspend suspend;
    INode* mainNode = GetCOREInterface()->CreateObjectNode(new PolyObject(Grid(0.0f)));
    auto* mod = new MirrorMorphMod(FALSE);
    mod->pblock->SetValue(mm_main_model, 0, mainNode);
    PolyObject target(Grid(1.0f));
    ObjectState os(&target);
    ModContext mc;
    mod->ModifyObject(0, mc, &os, nullptr);  // builds the table
    for (auto _ : state) {
        mod->ModifyObject(0, mc, &os, nullptr);
        benchmark::DoNotOptimize(target.mm.P(0));
    }
    PerVertex(state, target.NumPoints());
    mod->DeleteThis();
}
BENCHMARK(BM_MirrorMorphFlip)->Unit(benchmark::kMillisecond);

void BM_CorrectiveMorph(benchmark::State& state)
{
    OrvaneSDK::ResetScene();
    OrvaneSDK::HoldSuspend suspend;
    INode* mainNode = GetCOREInterface()->CreateObjectNode(new PolyObject(Grid(2.0f)));
    INode* poseNode = GetCOREInterface()->CreateObjectNode(new PolyObject(Grid(2.0f)));
    auto* mod = new CorrectiveMorphMod(FALSE);
    mod->pblock->SetValue(cm_main_model, 0, mainNode);
    mod->pblock->SetValue(cm_pose_model, 0, poseNode);
    PolyObject target(Grid(1.0f));
    ObjectState os(&target);
    ModContext mc;
    for (auto _ : state) {
        mod->ModifyObject(0, mc, &os, nullptr);
        benchmark::DoNotOptimize(target.mm.P(0));
    }
    PerVertex(state, target.NumPoints());
    mod->DeleteThis();
}
BENCHMARK(BM_CorrectiveMorph)->Unit(benchmark::kMillisecond);

void BM_MirrorTableBuild(benchmark::State& state)
{
    const MNMesh grid = Grid(1.0f);
    std::vector<Point3> pts;
    for (int i = 0; i < grid.VNum(); ++i)
        pts.push_back(grid.P(i));
    std::vector<int> table;
    for (auto _ : state) {
        Veltrik::BuildMirrorTable(pts, 0, 0.005f, table);
        benchmark::DoNotOptimize(table.data());
    }
    PerVertex(state, static_cast<int>(pts.size()));
}
BENCHMARK(BM_MirrorTableBuild)->Unit(benchmark::kMillisecond);

}  // namespace
