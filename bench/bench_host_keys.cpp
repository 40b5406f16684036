// Speed of keying key-frame controllers the way a motion import or an animation load does: 1,000 or 10,000 keys
// set in time order on one track, through SetValue in animate mode and through IKeyControl::AppendKey. The time
// per key should not grow with the number of keys already on the track.
#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/stdctrl.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr TimeValue kFrame = 160;

Control* Make(SClass_ID sclass, const Class_ID& cid) {
    return dynamic_cast<Control*>(ClassDirectory::GetInstance().CreateInstance(sclass, cid, FALSE));
}

Point3 PositionAt(int f) { return Point3(std::sin(0.1f * f), std::cos(0.07f * f), 0.01f * f); }
Quat RotationAt(int f) { return Quat(AngAxis(Normalize(Point3(1.0f, std::sin(0.05f * f), 0.5f)), 0.02f * f)); }

// Animate-mode SetValue of one value per frame on a fresh controller.
template <class V>
void KeyBySetValue(benchmark::State& state, SClass_ID sclass, Class_ID cid, V (*at)(int)) {
    OrvaneSDK::ResetScene();
    OrvaneSDK::HoldSuspend suspend;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Control* c = Make(sclass, cid);
        OrvaneSDK::AnimateScope on(true);
        for (int f = 0; f < n; ++f) {
            V v = at(f);
            c->SetValue(f * kFrame, &v, 1, CTRL_ABSOLUTE);
        }
        benchmark::DoNotOptimize(c->NumKeys());
        state.PauseTiming();
        c->DeleteThis();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_BezierPositionSetValue(benchmark::State& state) {
    KeyBySetValue<Point3>(state, CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID, &PositionAt);
}
void BM_TCBRotationSetValue(benchmark::State& state) {
    KeyBySetValue<Quat>(state, CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID, &RotationAt);
}

// IKeyControl::AppendKey of one key per frame (as a loader writes keys).
void BM_BezierFloatAppendKey(benchmark::State& state) {
    OrvaneSDK::ResetScene();
    OrvaneSDK::HoldSuspend suspend;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Control* c = Make(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
        IKeyControl* kc = GetKeyControlInterface(c);
        for (int f = 0; f < n; ++f) {
            IBezFloatKey k;
            k.time = f * kFrame;
            k.val = std::sin(0.1f * f);
            SetInTanType(k.flags, BEZKEY_AUTO);
            SetOutTanType(k.flags, BEZKEY_AUTO);
            kc->AppendKey(&k);
        }
        benchmark::DoNotOptimize(kc->GetNumKeys());
        state.PauseTiming();
        c->DeleteThis();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_BezierPositionSetValue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TCBRotationSetValue)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BezierFloatAppendKey)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
