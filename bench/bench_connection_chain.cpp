// Binding a chain of float connections: each node's X angle reads the node before. One iteration wires a whole chain
// of `links` links, from its head (every bind follows the chain built so far back to its head) or from its tail
// (every bind's source is still a plain track); the nodes are made outside the timing. The items column is links
// bound per second: it stays level as the chain grows when binding a link costs no more than the chain's length.
// BM_BindConnectionChainByScript binds as a script does (SetTarget with the source controller, with or without its
// node as owner, one-way or two-way), so that the search for the controller's place is timed too;
// BM_BindConnectionFanOutByScript binds many connections to one source the same way; BM_DeleteConnectionChain
// deletes a wired chain as one set.
#include "controllers/floatconnection.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptvalue.h>

#include <benchmark/benchmark.h>

#include <vector>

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

}  // namespace
