// Speed of the IK/FK chain: one solve of a three-joint (two-bone) limb (time_per_solve), a whole chain evaluation at
// a new time (the cache missed every iteration: time_per_eval) and the world matrices of all joint nodes at a new
// time, read through their IK/FK controls as the host would (time_per_frame). Chains of 3 and 5 joints; the goal is
// keyed so that every time gives a new pose.
#include "iksolvers/ikfkchain.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/stdobjects.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

struct Limb {
    IKFKChain* chain = nullptr;
    std::vector<INode*> joints;
};

INode* MakeNode(const Point3& p, INode* parent)
{
    INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
    if (parent)
        parent->AttachChild(n, 0);
    n->SetNodeTM(0, TransMatrix(p));
    return n;
}

Limb Build(int n)
{
    OrvaneSDK::ResetScene();
    OrvaneSDK::HoldSuspend suspend;
    Limb limb;
    INode* parent = nullptr;
    float a = 0.0f;
    Point3 p;
    for (int i = 0; i < n; ++i) {
        parent = MakeNode(p, parent);
        limb.joints.push_back(parent);
        p += Point3(std::cos(a), std::sin(a), 0.1f) * 10.0f;
        a += 0.4f;
    }
    INode* chainNode = MakeNode(Point3(), nullptr);
    limb.chain = new IKFKChain(FALSE);
    chainNode->SetTMController(limb.chain);
    INode* goal = MakeNode(p * 0.8f, nullptr);
    IParamBlock2* pb = limb.chain->pblock;
    pb->SetCount(IKFKChain::ik_joints, n);
    for (int i = 0; i < n; ++i)
        pb->SetValue(IKFKChain::ik_joints, 0, limb.joints[i], i);
    pb->SetValue(IKFKChain::ik_goal, 0, goal);
    pb->SetValue(IKFKChain::ik_soft_ik, 0, 0.05f);
    {
        OrvaneSDK::AnimateScope animate(true);
        goal->SetNodeTM(0, TransMatrix(p * 0.8f));
        goal->SetNodeTM(100 * 160, TransMatrix(p * 0.5f + Point3(0, 5, 5)));
    }
    return limb;
}

void BM_Solve(benchmark::State& state)
{
    Limb limb = Build(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        limb.chain->Solve(800, 1.0f, -1);
        benchmark::DoNotOptimize(limb.chain->jointTMs[0]);
    }
    state.counters["time_per_solve"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_EvaluateNewTime(benchmark::State& state)
{
    Limb limb = Build(static_cast<int>(state.range(0)));
    TimeValue t = 0;
    for (auto _ : state) {
        t = (t + 7) % (100 * 160);
        limb.chain->Evaluate(t);
        benchmark::DoNotOptimize(limb.chain->jointTMs[0]);
    }
    state.counters["time_per_eval"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_JointNodesNewTime(benchmark::State& state)
{
    Limb limb = Build(static_cast<int>(state.range(0)));
    TimeValue t = 0;
    for (auto _ : state) {
        t = (t + 7) % (100 * 160);
        for (INode* j : limb.joints)
            benchmark::DoNotOptimize(j->GetNodeTM(t));
    }
    state.counters["time_per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_Solve)->Arg(3)->Arg(5)->ArgName("joints");
BENCHMARK(BM_EvaluateNewTime)->Arg(3)->Arg(5)->ArgName("joints");
BENCHMARK(BM_JointNodesNewTime)->Arg(3)->Arg(5)->ArgName("joints");

}  // namespace
