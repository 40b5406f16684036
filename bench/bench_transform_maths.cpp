// Cost per call of composing and decomposing transforms and of the XYZ Euler conversions.
#include <benchmark/benchmark.h>

#include <array>

#include "maths.h"

namespace {

// Times each transform function over one shared table of 64 precomputed inputs. The table is
// filled once, composing its matrices from its own positions, rotations and stretches, so the
// decomposing cases read exactly what the composing cases produce. Every benchmark fetches the
// table before its timed loop and walks it cyclically, so results are averaged over varied inputs
// and carry the same small indexing cost.
constexpr int kSamples = 64;

struct Samples {
    std::array<Point3, kSamples> pos, angles;
    std::array<Quat, kSamples> rot;
    std::array<ScaleValue, kSamples> stretch;
    std::array<Matrix3, kSamples> tm;

    Samples() {
        for (int i = 0; i < kSamples; ++i) {
            const float f = static_cast<float>(i) / kSamples;
            pos[i] = Point3(f * 10.0f, 2.0f - f, f * f);
            // Y runs from 0.7 down to about -0.28, well away from the quarter turn where XYZ Euler
            // angles become ambiguous. Z goes up to about 4.9, past half a turn, so angles read
            // back need not equal these.
            angles[i] = Point3(f * 3.0f - 1.5f, 0.7f - f, f * 5.0f);
            rot[i] = EulerPoint3ToQuat(angles[i]);
            // X and Z always differ by 0.5, so no sample has uniform scale, and all factors stay
            // positive, so none is mirrored. Sample 32 has f = 0.5 and scales by (1.5, 1.5, 1.0).
            stretch[i] = ScaleValue(Point3(1.0f + f, 2.0f - f, 0.5f + f), QuatRotationZ(f));
            // Must come last, as it reads the three entries set above.
            ComposeTM(pos[i], rot[i], stretch[i], tm[i]);
        }
    }
};

const Samples& Data() {
    // Built on the first call and shared by all the benchmarks, so it must stay const: a change
    // made by one would alter the inputs of the next.
    static const Samples s;
    return s;
}

void BM_ComposeTM(benchmark::State& state) {
    const Samples& d = Data();
    Matrix3 m;
    int i = 0;
    for (auto _ : state) {
        ComposeTM(d.pos[i], d.rot[i], d.stretch[i], m);
        benchmark::DoNotOptimize(m);
        i = (i + 1) % kSamples;
    }
}
BENCHMARK(BM_ComposeTM);

// Unit scale and identity rotation: no matrix product at all.
void BM_ComposeTM_TranslationOnly(benchmark::State& state) {
    const Samples& d = Data();
    const ScaleValue unit;
    const Quat identity;
    Matrix3 m;
    int i = 0;
    for (auto _ : state) {
        ComposeTM(d.pos[i], identity, unit, m);
        benchmark::DoNotOptimize(m);
        i = (i + 1) % kSamples;
    }
}
BENCHMARK(BM_ComposeTM_TranslationOnly);

void BM_DecomposeTM(benchmark::State& state) {
    const Samples& d = Data();
    Point3 pos;
    Quat rot;
    ScaleValue sv;
    int i = 0;
    for (auto _ : state) {
        DecomposeTM(d.tm[i], pos, rot, sv);
        benchmark::DoNotOptimize(pos);
        benchmark::DoNotOptimize(rot);
        benchmark::DoNotOptimize(sv);
        i = (i + 1) % kSamples;
    }
}
BENCHMARK(BM_DecomposeTM);

void BM_ComposeTMFromEuler(benchmark::State& state) {
    const Samples& d = Data();
    Matrix3 m;
    int i = 0;
    for (auto _ : state) {
        ComposeTMFromEuler(d.pos[i], d.angles[i].data(), d.stretch[i], m);
        benchmark::DoNotOptimize(m);
        i = (i + 1) % kSamples;
    }
}
BENCHMARK(BM_ComposeTMFromEuler);

void BM_DecomposeTMToEuler(benchmark::State& state) {
    const Samples& d = Data();
    Point3 pos;
    float angles[3];
    ScaleValue sv;
    int i = 0;
    for (auto _ : state) {
        DecomposeTMToEuler(d.tm[i], pos, angles, sv);
        benchmark::DoNotOptimize(angles);
        benchmark::DoNotOptimize(sv);
        i = (i + 1) % kSamples;
    }
}
BENCHMARK(BM_DecomposeTMToEuler);

void BM_EulerPoint3ToQuat(benchmark::State& state) {
    const Samples& d = Data();
    Quat q;
    int i = 0;
    for (auto _ : state) {
        EulerPoint3ToQuat(d.angles[i], q);
        benchmark::DoNotOptimize(q);
        i = (i + 1) % kSamples;
    }
}
BENCHMARK(BM_EulerPoint3ToQuat);

void BM_QuatToEulerPoint3(benchmark::State& state) {
    const Samples& d = Data();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QuatToEulerPoint3(d.rot[i]));
        i = (i + 1) % kSamples;
    }
}
BENCHMARK(BM_QuatToEulerPoint3);

void BM_TMToEulerPoint3(benchmark::State& state) {
    const Samples& d = Data();
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TMToEulerPoint3(d.tm[i]));
        i = (i + 1) % kSamples;
    }
}
BENCHMARK(BM_TMToEulerPoint3);

void BM_NegateTMEulerY(benchmark::State& state) {
    const Samples& d = Data();
    int i = 0;
    for (auto _ : state) {
        // NegateTMEulerY works in place, so it gets a copy and the shared sample stays unchanged.
        // The copy is part of the measured time.
        Matrix3 m = d.tm[i];
        NegateTMEulerY(m);
        benchmark::DoNotOptimize(m);
        i = (i + 1) % kSamples;
    }
}
BENCHMARK(BM_NegateTMEulerY);

}  // namespace
