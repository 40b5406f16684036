// What making a scene costs per node made, for builds of growing size: the two-legged rig with 1, 10 and 70 arm pairs
// (CreateRig from the default guides, with its undo records; the scene is emptied between builds outside the timing)
// and a parent chain of 10,000 and 30,000 points grown at its end as a script grows one (each point made, moved and
// linked under the last, with undo records), whose deepest point is then evaluated with nothing kept. A build whose
// cost follows the nodes it makes shows the same time_per_node at every size; a walk of the whole scene or chain per
// node made shows as a time_per_node that grows with the size.
#include "rig/rigsystem.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/stdobjects.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <vector>

namespace {

// Empties the scene and everything that holds on to its nodes (outside the timing).
void EmptyScene()
{
    OrvaneSDK::ResetScene();
    theHold.ClearUndoBuffer();
    OrvaneSDK::FlushDeferredDeletions();
}

size_t CountNodes()
{
    size_t count = 0;
    std::vector<INode*> stack{GetCOREInterface()->GetRootNode()};
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        for (int i = 0; i < n->NumberOfChildren(); ++i) {
            stack.push_back(n->GetChildNode(i));
            ++count;
        }
    }
    return count;
}

void SetNodeCounters(benchmark::State& state, size_t nodes)
{
    state.counters["nodes"] = static_cast<double>(nodes);
    // The timed part per node made, over every iteration.
    state.counters["time_per_node"] = benchmark::Counter(static_cast<double>(nodes) * state.iterations(),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CreateBipedRigPerNode(benchmark::State& state)
{
    // The panel picture is painted into the host's folder the first time: a scratch folder keeps it out of home.
    QTemporaryDir home;
    GetCOREInterface()->SetHomeDir(WStr(home.path().toStdWString()));
    const int pairs = static_cast<int>(state.range(0));
    size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        EmptyScene();
        auto* rig = new RigSystem(FALSE);
        GetCOREInterface()->CreateObjectNode(rig);
        rig->SetType(RigType_Biped);
        rig->pblock->SetValue(rig_arm_pairs, 0, pairs);
        const size_t before = CountNodes();
        state.ResumeTiming();
        if (!rig->CreateRig()) {
            state.SkipWithError("the rig was not built");
            break;
        }
        state.PauseTiming();
        nodes = CountNodes() - before;
        state.ResumeTiming();
    }
    EmptyScene();
    SetNodeCounters(state, nodes);
}
BENCHMARK(BM_CreateBipedRigPerNode)->ArgName("arm_pairs")->Arg(1)->Arg(10)->Arg(70)->Unit(benchmark::kMillisecond);

void BM_ParentChainPerNode(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    Interface* ip = GetCOREInterface();
    for (auto _ : state) {
        state.PauseTiming();
        EmptyScene();
        state.ResumeTiming();
        theHold.Begin();
        INode* first = nullptr;
        INode* last = nullptr;
        for (int i = 0; i < length; ++i) {
            INode* n = ip->CreateObjectNode(new PointHelpObject());
            n->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, static_cast<float>(i))));
            if (last)
                last->AttachChild(n, TRUE);
            else
                first = n;
            last = n;
        }
        theHold.Accept(L"Chain");
        first->InvalidateTreeTM();
        benchmark::DoNotOptimize(last->GetNodeTM(0));
    }
    EmptyScene();
    SetNodeCounters(state, static_cast<size_t>(length));
}
BENCHMARK(BM_ParentChainPerNode)->ArgName("points")->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace
