// Evaluation speed of a curve IK chain: 20 joints on a five-point Smooth curve (16 steps per segment) evaluated at
// a new time on every pass, with one point animated; the joints' matrices are read through the chain's cache. The
// counter "per_joint" is the time per joint and per evaluation. A second case adds the travelling wave.
#include "iksolvers/curveikchain.h"
#include "iksolvers/curveikcontrol.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kJoints = 20;
constexpr TimeValue kFrame = 160;

CurveIKChain* BuildChain(bool wave)
{
    OrvaneSDK::ResetScene();
    OrvaneSDK::HoldSuspend suspend;
    Interface* ip = GetCOREInterface();
    INode* chainNode = ip->CreateObjectNode(nullptr);
    auto* chain = new CurveIKChain(FALSE);
    chainNode->SetTMController(chain);
    for (int i = 0; i < 5; ++i) {
        INode* p = ip->CreateObjectNode(nullptr);
        p->SetNodeTM(0, TransMatrix(Point3(25.0f * i, 5.0f * std::sin(float(i)), 0.0f)));
        if (i == 2) {
            OrvaneSDK::AnimateScope on(true);
            p->SetNodeTM(100 * kFrame, TransMatrix(Point3(50.0f, 20.0f, 10.0f)));
        }
        chain->AddPoint(p, kSmooth, nullptr, nullptr, 0.0f, 1.0f, true);
    }
    IParamBlock2* pb = chain->pblock;
    pb->SetCount(CurveIKChain::ci_joints, kJoints);
    for (int j = 0; j < kJoints; ++j) {
        INode* n = ip->CreateObjectNode(nullptr);
        pb->SetValue(CurveIKChain::ci_joints, 0, n, j);
        if (CurveIKControl* c = GetCurveIKControlOfNode(n))
            c->pblock->SetValue(CurveIKControl::cc_percent, 0, float(j) / float(kJoints - 1));
    }
    pb->SetValue(CurveIKChain::ci_squash, 0, 0.5f);
    if (wave) {
        pb->SetValue(CurveIKChain::ci_use_wave, 0, TRUE);
        pb->SetValue(CurveIKChain::ci_wave_amplitude, 0, 3.0f);
        pb->SetValue(CurveIKChain::ci_wave_length, 0, 30.0f);
    }
    return chain;
}

void Run(benchmark::State& state, bool wave)
{
    CurveIKChain* chain = BuildChain(wave);
    TimeValue t = 0;
    for (auto _ : state) {
        t = (t + 37) % (100 * kFrame);
        Interval iv = FOREVER;
        for (int j = 0; j < kJoints; ++j)
            benchmark::DoNotOptimize(chain->GetJointTM(j, t, iv));
    }
    state.counters["per_joint"] = benchmark::Counter(double(kJoints), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
    OrvaneSDK::ResetScene();
}

void BM_CurveIK20JointsNewTime(benchmark::State& state) { Run(state, false); }
void BM_CurveIK20JointsNewTimeWithWave(benchmark::State& state) { Run(state, true); }

}  // namespace

BENCHMARK(BM_CurveIK20JointsNewTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurveIK20JointsNewTimeWithWave)->Unit(benchmark::kMicrosecond);
