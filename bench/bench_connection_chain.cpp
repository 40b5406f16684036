// Binding a chain of float connections: each node's X angle reads the node before. One iteration wires a whole chain
// of `links` links, from its head (every bind follows the chain built so far back to its head) or from its tail
// (every bind's source is still a plain track); the nodes are made outside the timing. The items column is links
// bound per second: it stays level as the chain grows when binding a link costs no more than the chain's length.
// BM_BindConnectionChainByScript binds as a script does (SetTarget with the source controller, with or without its
// node as owner, one-way or two-way), so that the search for the controller's place is timed too;
// BM_BindConnectionFanOutByScript binds many connections to one source the same way; BM_DeleteConnectionChain
// deletes a wired chain as one set. The list chains: each node's position is a list of its own position and a
// position connection reading the node before (so every link reads the next through the list that holds it).
// BM_BindListChain wires one from its head or its tail; BM_EvaluateListChain moves the head and evaluates every
// node, as a redraw does, from the head or from the tail; BM_RenderListChain renders such a scene as the script's
// renderViewport does.
#include "controllers/floatconnection.h"
#include "controllers/positionconnection.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptvalue.h>
#include <orvane/script.h>
#include <orvane/stdctrl.h>
#include <orvane/stdobjects.h>
#include <orvane/object.h>

#include <benchmark/benchmark.h>

#include <vector>

#include <QDir>
#include <QGuiApplication>
#include <QFile>

namespace {

void BM_BindConnectionChain(benchmark::State& state)
{
    const int links = static_cast<int>(state.range(0));
    const bool fromTail = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        OrvaneSDK::ResetScene();
        theHold.Suspend();
        std::vector<Control*> euler;
        std::vector<FloatConnection*> made;
        for (int i = 0; i <= links; ++i) {
            INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
            euler.push_back(n->GetTMController()->GetRotationController());
        }
        for (int i = 1; i <= links; ++i) {
            made.push_back(new FloatConnection(FALSE));
            euler[static_cast<size_t>(i)]->AssignController(made.back(), 0);
        }
        state.ResumeTiming();
        bool all = true;
        for (int k = 1; k <= links; ++k) {
            const int i = fromTail ? links + 1 - k : k;
            all = made[static_cast<size_t>(i - 1)]->SetSourceTrack(euler[static_cast<size_t>(i - 1)], 0) && all;
        }
        benchmark::DoNotOptimize(all);
        state.PauseTiming();
        theHold.Resume();
        if (!all)
            state.SkipWithError("a link was refused");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * links);
}

BENCHMARK(BM_BindConnectionChain)
    ->ArgNames({"links", "from_tail"})
    ->ArgsProduct({{500, 2000, 6000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The same chain wired from its head as a script does it: SetTarget with the source controller, with or without
// the source's node as owner, one-way or two-way. Without an owner the source's place is found from the
// controller up; the items column stays level as the chain grows when no bind walks the scene.
void BM_BindConnectionChainByScript(benchmark::State& state)
{
    const int links = static_cast<int>(state.range(0));
    const bool withOwner = state.range(1) != 0;
    const bool twoWay = state.range(2) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        OrvaneSDK::ResetScene();
        std::vector<INode*> nodes;
        std::vector<Control*> euler;
        std::vector<FloatConnection*> made;
        {
            OrvaneSDK::HoldSuspend suspend;
            for (int i = 0; i <= links; ++i) {
                nodes.push_back(GetCOREInterface()->CreateObjectNode(nullptr));
                euler.push_back(nodes.back()->GetTMController()->GetRotationController());
            }
            for (int i = 1; i <= links; ++i) {
                made.push_back(new FloatConnection(FALSE));
                made.back()->pblock->SetValue(FloatConnection::kSourceTwoWay, 0, twoWay ? TRUE : FALSE);
                euler[static_cast<size_t>(i)]->AssignController(made.back(), 0);
            }
        }
        theHold.ClearUndoBuffer();
        state.ResumeTiming();
        bool all = true;
        for (int i = 1; i <= links; ++i) {
            Animatable* source = euler[static_cast<size_t>(i - 1)]->SubAnim(0);
            all = made[static_cast<size_t>(i - 1)]->SetTrack(OrvaneSDK::ScriptBridge::FromAnimatable(source),
                                                             withOwner ? nodes[static_cast<size_t>(i - 1)] : nullptr) &&
                  all;
        }
        benchmark::DoNotOptimize(all);
        state.PauseTiming();
        theHold.ClearUndoBuffer();
        if (!all)
            state.SkipWithError("a link was refused");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * links);
}

BENCHMARK(BM_BindConnectionChainByScript)
    ->ArgNames({"links", "owner", "two_way"})
    ->ArgsProduct({{1000, 6000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// One source read by many connections, bound as a script does: every node's X angle reads the first node's, one
// SetTarget each, with or without the source's node as owner. Each bind finds the source's place among what
// references it, which grows by one connection a bind; the items column stays level as the count grows when
// those connections cost a bind nothing.
void BM_BindConnectionFanOutByScript(benchmark::State& state)
{
    const int binds = static_cast<int>(state.range(0));
    const bool withOwner = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        OrvaneSDK::ResetScene();
        std::vector<FloatConnection*> made;
        INode* source = nullptr;
        {
            OrvaneSDK::HoldSuspend suspend;
            source = GetCOREInterface()->CreateObjectNode(nullptr);
            for (int i = 0; i < binds; ++i) {
                INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
                made.push_back(new FloatConnection(FALSE));
                n->GetTMController()->GetRotationController()->AssignController(made.back(), 0);
            }
        }
        theHold.ClearUndoBuffer();
        Animatable* track = source->GetTMController()->GetRotationController()->SubAnim(0);
        state.ResumeTiming();
        bool all = true;
        for (FloatConnection* c : made)
            all = c->SetTrack(OrvaneSDK::ScriptBridge::FromAnimatable(track), withOwner ? source : nullptr) && all;
        benchmark::DoNotOptimize(all);
        state.PauseTiming();
        theHold.ClearUndoBuffer();
        if (!all)
            state.SkipWithError("a bind was refused");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * binds);
}

BENCHMARK(BM_BindConnectionFanOutByScript)
    ->ArgNames({"binds", "owner"})
    ->ArgsProduct({{1000, 6000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Deleting a wired chain: each node's X angle reads the node before; the nodes go as one set (the script's `delete`
// of an array), with undo records or without. Every link whose source's node leaves reads no source from then on and
// tells what it drives; a link told while its own source sleeps passes nothing on, so the set costs the same per
// link however long the chain is. The items column is nodes deleted per second.
void BM_DeleteConnectionChain(benchmark::State& state)
{
    const int links = static_cast<int>(state.range(0));
    const bool undo = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        OrvaneSDK::ResetScene();
        theHold.Suspend();
        INodeTab nodes;
        std::vector<Control*> euler;
        for (int i = 0; i <= links; ++i) {
            INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
            nodes.Append(n);
            euler.push_back(n->GetTMController()->GetRotationController());
        }
        for (int i = 1; i <= links; ++i) {
            auto* f = new FloatConnection(FALSE);
            euler[static_cast<size_t>(i)]->AssignController(f, 0);
            f->SetSourceTrack(euler[static_cast<size_t>(i - 1)], 0);
        }
        theHold.Resume();
        state.ResumeTiming();
        if (undo)
            theHold.Begin();
        GetCOREInterface()->DeleteNodes(nodes);
        if (undo)
            theHold.Accept(L"Delete");
        state.PauseTiming();
        theHold.ClearUndoBuffer();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (links + 1));
}

BENCHMARK(BM_DeleteConnectionChain)
    ->ArgNames({"links", "undo"})
    ->ArgsProduct({{500, 2000, 6000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Point helpers 0 .. links, each after the first holding a position list: its own position (0, 0, 1) and a
// connection, returned in `made`, which the caller binds to the node before.
std::vector<INode*> MakeListChain(int links, std::vector<PositionConnection*>& made)
{
    std::vector<INode*> nodes;
    made.clear();
    for (int i = 0; i <= links; ++i) {
        INode* n = GetCOREInterface()->CreateObjectNode(static_cast<Object*>(GetPointHelpDesc()->Create(FALSE)));
        nodes.push_back(n);
        if (i == 0)
            continue;
        auto* list = static_cast<Control*>(
            GetCOREInterface()->CreateInstance(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID));
        n->GetTMController()->SetPositionController(list);
        Control* first = NewDefaultPositionController();
        list->AssignController(first, 0);
        Point3 own(0, 0, 1);
        first->SetValue(0, &own, 1, CTRL_ABSOLUTE);
        made.push_back(new PositionConnection(FALSE));
        list->AssignController(made.back(), 1);
    }
    return nodes;
}

bool BindListChain(const std::vector<INode*>& nodes, const std::vector<PositionConnection*>& made, bool fromTail)
{
    const int links = static_cast<int>(made.size());
    bool all = true;
    for (int k = 1; k <= links; ++k) {
        const int i = fromTail ? links + 1 - k : k;
        all = made[static_cast<size_t>(i - 1)]->SetSourceTrack(nodes[static_cast<size_t>(i - 1)]->GetTMController(), 0) &&
              all;
    }
    return all;
}

// A new scene holding a list chain wired from its head, made outside undo.
std::vector<INode*> WiredListChain(int links, benchmark::State& state)
{
    OrvaneSDK::ResetScene();
    OrvaneSDK::HoldSuspend suspend;
    std::vector<PositionConnection*> made;
    std::vector<INode*> nodes = MakeListChain(links, made);
    if (!BindListChain(nodes, made, false))
        state.SkipWithError("a link was refused");
    return nodes;
}

void BM_BindListChain(benchmark::State& state)
{
    const int links = static_cast<int>(state.range(0));
    const bool fromTail = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        OrvaneSDK::ResetScene();
        std::vector<PositionConnection*> made;
        std::vector<INode*> nodes;
        {
            OrvaneSDK::HoldSuspend suspend;
            nodes = MakeListChain(links, made);
        }
        state.ResumeTiming();
        bool all;
        {
            OrvaneSDK::HoldSuspend suspend;
            all = BindListChain(nodes, made, fromTail);
        }
        benchmark::DoNotOptimize(all);
        if (!all)
            state.SkipWithError("a link was refused");
    }
    state.SetItemsProcessed(state.iterations() * links);
}

BENCHMARK(BM_BindListChain)
    ->ArgNames({"links", "from_tail"})
    ->ArgsProduct({{2000, 8000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_EvaluateListChain(benchmark::State& state)
{
    const int links = static_cast<int>(state.range(0));
    const bool fromTail = state.range(1) != 0;
    const std::vector<INode*> nodes = WiredListChain(links, state);
    Control* head = nodes[0]->GetTMController()->GetPositionController();
    float x = 0.0f;
    double far = 0.0;
    for (auto _ : state) {
        OrvaneSDK::HoldSuspend suspend;
        Point3 p(x += 1.0f, 0, 0);
        head->SetValue(0, &p, 1, CTRL_ABSOLUTE);
        float sum = 0.0f;
        if (fromTail)
            for (size_t i = nodes.size(); i-- > 0;)
                sum += nodes[i]->GetNodeTM(0).GetTrans().z;
        else
            for (INode* n : nodes)
                sum += n->GetNodeTM(0).GetTrans().z;
        far = nodes.back()->GetNodeTM(0).GetTrans().x;
        benchmark::DoNotOptimize(sum);
    }
    if (far != static_cast<double>(x))
        state.SkipWithError("the far end does not read the head");
    state.SetItemsProcessed(state.iterations() * links);
    OrvaneSDK::ResetScene();
}

BENCHMARK(BM_EvaluateListChain)
    ->ArgNames({"links", "from_tail"})
    ->ArgsProduct({{2000, 8000, 32000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

void BM_RenderListChain(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
    const int links = static_cast<int>(state.range(0));
    const std::vector<INode*> nodes = WiredListChain(links, state);
    OrvaneSDK::Script::Engine engine;
    OrvaneSDK::Script::Listener listener;
    engine.SetListener(&listener);
    OrvaneSDK::ScriptBridge::Install(engine);
    OrvaneSDK::Script::Engine::SetCurrent(&engine);
    const std::wstring path = (QDir::tempPath() + "/bench_listchain.png").toStdWString();
    const std::wstring script = L"renderViewport \"" + path + L"\" width:320 height:240";
    Control* head = nodes[0]->GetTMController()->GetPositionController();
    float x = 0.0f;
    for (auto _ : state) {
        {
            OrvaneSDK::HoldSuspend suspend;
            Point3 p(x += 1.0f, 0, 0);
            head->SetValue(0, &p, 1, CTRL_ABSOLUTE);
        }
        OrvaneSDK::Script::RunResult r = engine.Run(script.c_str(), L"bench");
        if (!r.ok) {
            state.SkipWithError("the render failed");
            break;
        }
    }
    OrvaneSDK::Script::Engine::SetCurrent(nullptr);
    QFile::remove(QString::fromStdWString(path));
    state.SetItemsProcessed(state.iterations() * links);
    OrvaneSDK::ResetScene();
}

BENCHMARK(BM_RenderListChain)->ArgNames({"links"})->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
