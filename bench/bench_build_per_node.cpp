// What making and deleting a scene costs per node, for scenes of growing size. Builds: the two-legged rig with 1, 10
// and 70 arm pairs (CreateRig from the default guides, with its undo records; the scene is emptied between builds
// outside the timing) and a parent chain of 10,000 and 30,000 points grown at its end as a script grows one (each
// point made, moved and linked under the last, with undo records), whose deepest point is then evaluated with nothing
// kept. Deletions: the same rigs taken down by ResetRig (in one undo step, as the rig's button does), the same
// chains deleted as one set through the host (DeleteNodes in the order of the scene's walk, with undo records) and
// by a script's `delete objects` (no undo, what the deleted nodes held freed at its end). Weak node tables: 1,000 and
// 10,000 points appended one at a time to a rig's table of nodes (with undo records), as a script that fills a
// picker does. A panel picker of 2,000 and 20,000 points, deleted as one set (with undo records). A cost that follows
// the nodes made, deleted or appended shows the same time_per_node at every size; a walk of the whole scene, chain or
// table per node shows as a time_per_node that grows with the size.
#include "rig/rigsystem.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uipanel.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/script.h>
#include <orvane/scriptbridge.h>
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

// A two-legged rig object of the given arm pairs in an empty scene, not built yet.
RigSystem* NewBipedRig(int pairs)
{
    EmptyScene();
    auto* rig = new RigSystem(FALSE);
    GetCOREInterface()->CreateObjectNode(rig);
    rig->SetType(RigType_Biped);
    rig->pblock->SetValue(rig_arm_pairs, 0, pairs);
    return rig;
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
        RigSystem* rig = NewBipedRig(pairs);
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

// A chain of points grown at its end, each made, moved and linked under the last, with undo records. Answers its
// first and last points.
std::pair<INode*, INode*> MakeChain(int length)
{
    Interface* ip = GetCOREInterface();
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
    return {first, last};
}

void BM_ParentChainPerNode(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        EmptyScene();
        state.ResumeTiming();
        auto [first, last] = MakeChain(length);
        first->InvalidateTreeTM();
        benchmark::DoNotOptimize(last->GetNodeTM(0));
    }
    EmptyScene();
    SetNodeCounters(state, static_cast<size_t>(length));
}
BENCHMARK(BM_ParentChainPerNode)->ArgName("points")->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_ResetBipedRigPerNode(benchmark::State& state)
{
    QTemporaryDir home;
    GetCOREInterface()->SetHomeDir(WStr(home.path().toStdWString()));
    const int pairs = static_cast<int>(state.range(0));
    size_t nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RigSystem* rig = NewBipedRig(pairs);
        const size_t before = CountNodes();
        if (!rig->CreateRig()) {
            state.SkipWithError("the rig was not built");
            break;
        }
        nodes = CountNodes() - before;
        state.ResumeTiming();
        rig->ResetRig();
        state.PauseTiming();
        if (CountNodes() != before) {
            state.SkipWithError("the rig's nodes were not all deleted");
            break;
        }
        state.ResumeTiming();
    }
    EmptyScene();
    SetNodeCounters(state, nodes);
}
BENCHMARK(BM_ResetBipedRigPerNode)->ArgName("arm_pairs")->Arg(1)->Arg(10)->Arg(70)->Unit(benchmark::kMillisecond);

void BM_DeleteChainPerNode(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    Interface* ip = GetCOREInterface();
    for (auto _ : state) {
        state.PauseTiming();
        EmptyScene();
        MakeChain(length);
        INodeTab nodes;
        ip->GetAllNodes(nodes);
        state.ResumeTiming();
        theHold.Begin();
        ip->DeleteNodes(nodes, true, false);
        theHold.Accept(L"Delete");
        state.PauseTiming();
        if (CountNodes() != 0) {
            state.SkipWithError("the chain was not all deleted");
            break;
        }
        state.ResumeTiming();
    }
    EmptyScene();
    SetNodeCounters(state, static_cast<size_t>(length));
}
BENCHMARK(BM_DeleteChainPerNode)->ArgName("points")->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_ScriptDeleteChainPerNode(benchmark::State& state)
{
    const int length = static_cast<int>(state.range(0));
    OrvaneSDK::Script::Engine engine;
    OrvaneSDK::Script::Listener listener;
    engine.SetListener(&listener);
    OrvaneSDK::ScriptBridge::Install(engine);
    OrvaneSDK::Script::Engine::SetCurrent(&engine);
    for (auto _ : state) {
        state.PauseTiming();
        EmptyScene();
        MakeChain(length);
        // The chain's undo records would keep its nodes: the script deletes them for good, as a script run does.
        theHold.ClearUndoBuffer();
        state.ResumeTiming();
        const OrvaneSDK::Script::RunResult r = engine.Run(L"delete objects", L"bench");
        state.PauseTiming();
        if (!r.ok || CountNodes() != 0) {
            state.SkipWithError("the script did not delete the chain");
            break;
        }
        state.ResumeTiming();
    }
    OrvaneSDK::Script::Engine::SetCurrent(nullptr);
    EmptyScene();
    SetNodeCounters(state, static_cast<size_t>(length));
}
BENCHMARK(BM_ScriptDeleteChainPerNode)->ArgName("points")->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_AppendWeakNodeTablePerNode(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Interface* ip = GetCOREInterface();
    for (auto _ : state) {
        state.PauseTiming();
        EmptyScene();
        auto* rig = new RigSystem(FALSE);
        ip->CreateObjectNode(rig);
        std::vector<INode*> points;
        points.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            points.push_back(ip->CreateObjectNode(new PointHelpObject()));
        theHold.ClearUndoBuffer();
        state.ResumeTiming();
        theHold.Begin();
        for (INode* n : points)
            rig->pblock->Append(rig_nodes, 1, &n);
        theHold.Accept(L"Append");
        state.PauseTiming();
        if (rig->pblock->Count(rig_nodes) != count) {
            state.SkipWithError("the table did not take every node");
            break;
        }
        state.ResumeTiming();
    }
    EmptyScene();
    SetNodeCounters(state, static_cast<size_t>(count));
}
BENCHMARK(BM_AppendWeakNodeTablePerNode)->ArgName("nodes")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DeletePickerNodesPerNode(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    Interface* ip = GetCOREInterface();
    for (auto _ : state) {
        state.PauseTiming();
        EmptyScene();
        auto* panel = new UIPanel(FALSE);
        ip->CreateObjectNode(panel);
        auto* picker = AsUIControl(panel->AddControl(kUICPicker, Point2(0.0f, 0.0f), false));
        INodeTab points;
        for (int i = 0; i < count; ++i) {
            INode* n = ip->CreateObjectNode(new PointHelpObject());
            points.Append(1, &n);
        }
        picker->pblock->Append(uic_nodes, count, points.Addr(0));
        // Shown selected with its points not selected: the deletion measures the picker, not the host's selection.
        picker->pblock->SetValue(uic_selected, 0, 1);
        theHold.ClearUndoBuffer();
        state.ResumeTiming();
        theHold.Begin();
        ip->DeleteNodes(points, true, false);
        theHold.Accept(L"Delete");
        state.PauseTiming();
        if (CountNodes() != 1 || !picker->pblock->GetInt(uic_selected, 0)) {
            state.SkipWithError("the points were not all deleted, or the picker changed");
            break;
        }
        state.ResumeTiming();
    }
    EmptyScene();
    SetNodeCounters(state, static_cast<size_t>(count));
}
BENCHMARK(BM_DeletePickerNodesPerNode)->ArgName("points")->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
