// Evaluation speed of the single-target constraints: one GetValue of each controller (relative to a parent matrix,
// as a node's evaluation calls it) with its target nodes keyed, at a time that changes every iteration so that no
// node cache is reused. One iteration is one evaluation: the time column is nanoseconds per evaluation.
#include "controllers/aimconstraint.h"
#include "controllers/rootconstraint.h"
#include "controllers/rotationspace.h"
#include "controllers/stretchconstraint.h"

#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/stdobjects.h>

#include <benchmark/benchmark.h>

namespace {

// Times one controller at a time against two keyed helper nodes. Each benchmark builds a new
// scene, suspends undo, creates its controller under a reference of its own and gives
// RunEvaluation a lambda that links the nodes. RunEvaluation calls that lambda once before the
// timed loop, then evaluates the controller directly, without assigning it to a node.
constexpr TimeValue kFrame = 160;
constexpr int kFrames = 100;

// A point helper whose position and rotation are keyed over the frame range.
INode* MakeMovingNode(const Point3& from, const Point3& to)
{
    auto* obj = static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
    INode* n = GetCOREInterface()->CreateObjectNode(obj);
    Control* tm = n->GetTMController();
    // Animate mode must be on for the SetValue calls below to make keys at their times; the scope
    // lasts until the function returns.
    OrvaneSDK::AnimateScope on(true);
    for (int k = 0; k <= 4; ++k) {
        // Keys lie a quarter of the range apart: k = 1 gives 25 frames, time 4000, and k = 4 gives
        // time 16000.
        const TimeValue t = k * kFrames / 4 * kFrame;
        const float f = static_cast<float>(k) / 4.0f;
        Point3 p = from + (to - from) * f;
        tm->GetPositionController()->SetValue(t, &p, 1, CTRL_ABSOLUTE);
        Quat q(AngAxis(Normalize(Point3(0.3f, 0.2f, 1.0f)), 0.4f * f));
        tm->GetRotationController()->SetValue(t, &q, 1, CTRL_ABSOLUTE);
    }
    return n;
}

struct Scene {
    INode* a = nullptr;
    INode* b = nullptr;
};

Scene BuildScene()
{
    OrvaneSDK::ResetScene();
    Scene s;
    s.a = MakeMovingNode(Point3(0.0f, 0.0f, 0.0f), Point3(10.0f, 5.0f, 2.0f));
    s.b = MakeMovingNode(Point3(40.0f, 0.0f, 10.0f), Point3(20.0f, 30.0f, 25.0f));
    return s;
}

template <class Setup>
void RunEvaluation(benchmark::State& state, Control* c, Setup&& setup)
{
    setup();
    Matrix3 parent = RotateZMatrix(0.3f);
    parent.SetTrans(Point3(1.0f, 2.0f, 3.0f));
    int frame = 0;
    for (auto _ : state) {
        // The evaluation works on m and iv in place, so both start afresh; a kept m would pile one
        // result onto the next.
        Matrix3 m = parent;
        Interval iv = FOREVER;
        // Times run 7, 167, 327 up to 15847, then wrap to 7. The 7 keeps them off the keys, which
        // sit on multiples of 160, and they stay before the last key, so the nodes are moving at
        // each sample.
        c->GetValue((frame++ % kFrames) * kFrame + 7, &m, iv, CTRL_RELATIVE);
        benchmark::DoNotOptimize(m);
    }
}

void BM_StretchConstraint(benchmark::State& state)
{
    Scene s = BuildScene();
    OrvaneSDK::HoldSuspend suspend;
    auto* c = new StretchConstraint(FALSE);
    // No node holds the controller, so this reference does. Declared after suspend, it is released
    // first, while undo is still suspended.
    OrvaneSDK::KeepAliveRef keep(c);
    RunEvaluation(state, c, [&] {
        c->pblock->SetValue(StretchConstraint::sc_start, 0, s.a);
        c->pblock->SetValue(StretchConstraint::sc_end, 0, s.b);
    });
}

void BM_AimConstraint(benchmark::State& state)
{
    Scene s = BuildScene();
    OrvaneSDK::HoldSuspend suspend;
    auto* c = new AimConstraint(FALSE);
    OrvaneSDK::KeepAliveRef keep(c);
    RunEvaluation(state, c, [&] {
        // Target and align node are different moving nodes, so both inputs change with time.
        c->pblock->SetValue(AimConstraint::ac_target, 0, s.b);
        c->pblock->SetValue(AimConstraint::ac_align, 0, AimConstraint::kAlignNode);
        c->pblock->SetValue(AimConstraint::ac_align_node, 0, s.a);
    });
}

void BM_RootConstraint(benchmark::State& state)
{
    Scene s = BuildScene();
    OrvaneSDK::HoldSuspend suspend;
    auto* c = new RootConstraint(FALSE);
    OrvaneSDK::KeepAliveRef keep(c);
    RunEvaluation(state, c, [&] {
        c->pblock->SetValue(RootConstraint::rt_target, 0, s.b);
        c->pblock->SetValue(RootConstraint::rt_follow_turning, 0, 0.5f);
    });
}

void BM_RotationSpace(benchmark::State& state)
{
    Scene s = BuildScene();
    OrvaneSDK::HoldSuspend suspend;
    auto* c = new RotationSpace(FALSE);
    OrvaneSDK::KeepAliveRef keep(c);
    RunEvaluation(state, c, [&] {
        c->pblock->SetValue(RotationSpace::rs_target, 0, s.b);
        c->pblock->SetValue(RotationSpace::rs_weight, 0, 0.5f);
        c->pblock->SetValue(RotationSpace::rs_keep_initial_offset, 0, 1);
    });
}

BENCHMARK(BM_StretchConstraint);
BENCHMARK(BM_AimConstraint);
BENCHMARK(BM_RootConstraint);
BENCHMARK(BM_RotationSpace);

}  // namespace
