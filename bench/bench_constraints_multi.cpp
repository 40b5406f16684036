// Evaluation speed of the multi-target constraints: one GetValue of a parent, transform and scale constraint with
// 2 and 8 targets (rotated, scaled and moved point helpers, weights all different): the counter time_per_eval is
// the time of one evaluation. The targets are still, so their world matrices come from the nodes' caches and the
// blend itself is measured.
#include "controllers/parentconstraint.h"
#include "controllers/scaleconstraint.h"
#include "controllers/transformconstraint.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/decomp.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/stdobjects.h>

#include <benchmark/benchmark.h>

#include <type_traits>

namespace {

INode* MakeTarget(int i)
{
    auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
    INode* n = GetCOREInterface()->CreateObjectNode(obj);
    Matrix3 tm = RotateZMatrix(0.3f * float(i)) * RotateXMatrix(0.1f * float(i));
    tm.PreScale(Point3(1.0f + 0.1f * float(i), 1.0f, 1.0f + 0.05f * float(i)));
    tm.SetTrans(Point3(float(i), 2.0f * float(i), 0.5f));
    n->SetNodeTM(0, tm);
    return n;
}

// A fresh scene with the constraint on a node of its own and n targets.
template <class C>
C* Build(int n, bool relative)
{
    OrvaneSDK::ResetScene();
    OrvaneSDK::HoldSuspend suspend;
    auto* obj = static_cast<Object*>(GetPointHelpDesc()->Create(FALSE));
    INode* node = GetCOREInterface()->CreateObjectNode(obj);
    auto* c = new C(FALSE);
    if constexpr (std::is_same_v<C, ScaleConstraint>) {
        c->Copy(node->GetTMController()->GetScaleController());
        node->GetTMController()->SetScaleController(c);
    } else {
        c->Copy(node->GetTMController());
        node->SetTMController(c);
    }
    c->pblock->SetValue(MultiTargetConstraint::kRelative, 0, relative ? 1 : 0);
    for (int i = 0; i < n; ++i)
        c->AppendTarget(MakeTarget(i), 10.0f + 5.0f * float(i));
    return c;
}

template <class C>
void BM_Evaluate(benchmark::State& state)
{
    C* c = Build<C>(static_cast<int>(state.range(0)), state.range(1) != 0);
    const Matrix3 parent = TransMatrix(Point3(1.0f, 2.0f, 3.0f));
    for (auto _ : state) {
        Matrix3 m = parent;
        Interval iv = FOREVER;
        c->GetValue(0, &m, iv, CTRL_RELATIVE);
        benchmark::DoNotOptimize(m);
    }
    state.counters["time_per_eval"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate |
                                                                        benchmark::Counter::kInvert);
    OrvaneSDK::ResetScene();
}

BENCHMARK_TEMPLATE(BM_Evaluate, ParentConstraint)->ArgsProduct({{2, 8}, {0, 1}})->ArgNames({"targets", "offsets"});
BENCHMARK_TEMPLATE(BM_Evaluate, TransformConstraint)->ArgsProduct({{2, 8}, {0, 1}})->ArgNames({"targets", "relative"});
BENCHMARK_TEMPLATE(BM_Evaluate, ScaleConstraint)->ArgsProduct({{2, 8}, {0, 1}})->ArgNames({"targets", "relative"});

}  // namespace
