// One source read by many connections: every node's X angle reads the first node's X angle through a float
// connection. BM_DeleteReadSourceAndUndo deletes the source's node in an undo step, adds an unrelated node outside
// undo and reads every reader, undoes and reads, redoes, deletes the unrelated node and reads, undoes and reads
// again: each time the source's node leaves or comes back every reader learns it and reads no source (or the source
// again), and a reader whose source sleeps looks at it again once the hierarchy has moved. The time_per_reader
// column is the time of one such cycle divided by the readers: it stays level as the readers grow when no reader's
// look at its source costs what the other readers of that source add. BM_ReadManyReaders moves the source and reads
// the readers (the source in the scene), as a reference.
#include "controllers/floatconnection.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

struct FanOut {
    INode* source = nullptr;
    std::vector<INode*> readers;
};

// A new scene: the source node (X angle 0.5) and `count` nodes whose X angles read it, made outside undo.
FanOut MakeFanOut(int count, benchmark::State& state)
{
    OrvaneSDK::ResetScene();
    FanOut scene;
    {
        OrvaneSDK::HoldSuspend suspend;
        scene.source = GetCOREInterface()->CreateObjectNode(nullptr);
        Control* euler = scene.source->GetTMController()->GetRotationController();
        float half = 0.5f;
        if (auto* x = static_cast<Control*>(euler->SubAnim(0)))
            x->SetValue(0, &half, 1, CTRL_ABSOLUTE);
        for (int i = 0; i < count; ++i) {
            INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
            auto* c = new FloatConnection(FALSE);
            n->GetTMController()->GetRotationController()->AssignController(c, 0);
            if (!c->SetSourceTrack(euler, 0))
                state.SkipWithError("a bind was refused");
            scene.readers.push_back(n);
        }
    }
    theHold.ClearUndoBuffer();
    return scene;
}

// Every reader's place, as a redraw reads it; the count of readers that read the source.
int ReadAll(const FanOut& scene)
{
    int reading = 0;
    for (INode* n : scene.readers) {
        const Matrix3 tm = n->GetNodeTM(0);
        reading += tm.GetRow(1).z > 0.1f ? 1 : 0;
    }
    return reading;
}

// A node of its own, made or deleted outside undo: the scene's hierarchy moves while the source sleeps or after it
// woke, as when a user adds or removes something between steps; nothing reads it.
void AddOrRemoveOther(INode*& other)
{
    OrvaneSDK::HoldSuspend suspend;
    if (other) {
        GetCOREInterface()->DeleteNode(other, FALSE);
        other = nullptr;
    } else {
        other = GetCOREInterface()->CreateObjectNode(nullptr);
    }
}

void BM_DeleteReadSourceAndUndo(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    FanOut scene = MakeFanOut(count, state);
    Interface* ip = GetCOREInterface();
    INode* other = nullptr;
    bool right = ReadAll(scene) == count;
    for (auto _ : state) {
        theHold.Begin();
        ip->DeleteNode(scene.source, FALSE);
        theHold.Accept(L"Delete");
        AddOrRemoveOther(other);
        right = ReadAll(scene) == 0 && right;
        ip->Undo();
        right = ReadAll(scene) == count && right;
        ip->Redo();
        AddOrRemoveOther(other);
        right = ReadAll(scene) == 0 && right;
        ip->Undo();
        right = ReadAll(scene) == count && right;
        state.PauseTiming();
        theHold.ClearUndoBuffer();
        state.ResumeTiming();
    }
    if (!right)
        state.SkipWithError("a reader read its source while the source's node was out, or not once it was back");
    state.counters["time_per_reader"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    OrvaneSDK::ResetScene();
}

BENCHMARK(BM_DeleteReadSourceAndUndo)->ArgNames({"readers"})->Arg(500)->Arg(2000)->Arg(8000)->Unit(
    benchmark::kMillisecond);

void BM_ReadManyReaders(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    FanOut scene = MakeFanOut(count, state);
    Control* euler = scene.source->GetTMController()->GetRotationController();
    auto* x = static_cast<Control*>(euler->SubAnim(0));
    float angle = 0.5f;
    bool right = true;
    for (auto _ : state) {
        {
            OrvaneSDK::HoldSuspend suspend;
            angle = angle > 1.0f ? 0.5f : angle + 0.01f;
            x->SetValue(0, &angle, 1, CTRL_ABSOLUTE);
        }
        right = ReadAll(scene) == count && right;
    }
    if (!right)
        state.SkipWithError("a reader did not read its source");
    state.counters["time_per_reader"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    OrvaneSDK::ResetScene();
}

BENCHMARK(BM_ReadManyReaders)->ArgNames({"readers"})->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
