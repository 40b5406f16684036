// Speed of the host maths: matrix products and inverses, decomposition, quaternion and Euler conversions.
#include <benchmark/benchmark.h>
#include <orvane/math.h>

#include <random>
#include <vector>

namespace {

// Times single maths calls over fixed sets of 256 random inputs. The sets are built together,
// once, when a benchmark first asks for them ahead of its timed loop, and are shared read-only
// from then on. The matrix sets hold related shapes, so a case number passed to Kind shows how the
// cost of a function depends on the form of its input. The loops step through a set with i & 255,
// which works because 256 is a power of two: a new sample count needs a new mask.
struct Samples {
    std::vector<Matrix3> affine;     // scale ahead of a rotation: perpendicular rows
    std::vector<Matrix3> stretched;  // stretch along rotated axes: rows not perpendicular
    std::vector<Matrix3> rigid;      // products of rotations: perpendicular rows up to float rounding
    std::vector<Matrix3> mirrored;   // a stretch with one row negated
    std::vector<ScaleValue> stretches;
    std::vector<Quat> quats;
    std::vector<Point3> angles;

    Samples() {
        std::mt19937 gen(7);
        std::mt19937 gen2(11);  // the later sample sets, which leave the earlier ones as they were
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < 256; ++i) {
            Quat q(u(gen), u(gen), u(gen), u(gen));
            // Four free draws give a quaternion of arbitrary length; it must have unit length to
            // stand for a rotation.
            q.Normalize();
            quats.push_back(q);
            Matrix3 m = RotateMatrix(q);
            // Factors lie between 1.5 - 1 = 0.5 and 1.5 + 1 = 2.5, so no axis collapses or flips
            // and the matrix can be inverted.
            m.PreScale({1.5f + u(gen), 1.5f + u(gen), 1.5f + u(gen)});
            m = m * RotateXMatrix(u(gen));
            m.SetTrans({u(gen) * 10, u(gen) * 10, u(gen) * 10});
            affine.push_back(m);
            Quat u2(u(gen), u(gen), u(gen), u(gen));
            u2.Normalize();
            // The stretch acts along the axes turned by u2, not along the matrix's own, and this
            // is what takes the rows out of perpendicular once the factors differ.
            Matrix3 st = ScaleValueMatrix(ScaleValue({1.5f + u(gen), 1.5f + u(gen), 1.5f + u(gen)}, u2)) * RotateMatrix(q);
            // Sharing the translation of m leaves the sets different only in their upper three
            // rows.
            st.SetTrans(m.GetTrans());
            stretched.push_back(st);
            Matrix3 rg = RotateMatrix(q) * RotateMatrix(u2) * RotateXMatrix(u(gen2));
            rg.SetTrans(m.GetTrans());
            rigid.push_back(rg);
            Matrix3 mr = st;
            // Negating one of the three axis rows turns the positive determinant negative and
            // keeps the row lengths and the translation.
            mr.SetRow(1, -st.GetRow(1));
            mirrored.push_back(mr);
            stretches.push_back(ScaleValue({1.5f + u(gen2), 1.5f + u(gen2), 1.5f + u(gen2)}, u2));
            // The middle angle stays within 1.5, just short of pi / 2 (about 1.571), where Euler
            // orders with three different axes lose a degree of freedom. These are also the last
            // draws from gen in a pass: adding or removing one changes the samples of the later
            // passes.
            angles.push_back({u(gen) * 3, u(gen) * 1.5f, u(gen) * 3});
        }
    }
};

const Samples& Data() {
    // Built on the first call and kept until the program ends, so references into it stay valid
    // across benchmarks.
    static const Samples s;
    return s;
}

// The matrices of a case: 0 scale and rotation, 1 general stretch, 2 rotations only, 3 mirrored stretch.
const std::vector<Matrix3>& Kind(int64_t k) {
    switch (k) {
    case 0: return Data().affine;
    case 1: return Data().stretched;
    case 2: return Data().rigid;
    // Takes 3 and also a number outside the range, so a wrong argument measures the mirrored set
    // without an error.
    default: return Data().mirrored;
    }
}

void BM_Matrix3Product(benchmark::State& state) {
    const auto& d = Data().affine;
    std::size_t i = 0;
    for (auto _ : state) {
        // Neighbours are multiplied, and the second index wraps as well: sample 255 goes with
        // sample 0.
        benchmark::DoNotOptimize(d[i & 255] * d[(i + 1) & 255]);
        ++i;
    }
}
BENCHMARK(BM_Matrix3Product);

void BM_Matrix3Inverse(benchmark::State& state) {
    const auto& d = Kind(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Inverse(d[i & 255]));
        ++i;
    }
}
BENCHMARK(BM_Matrix3Inverse)->DenseRange(0, 3);  // matrices of Kind(arg)

void BM_Orthogonalize(benchmark::State& state) {
    const auto& d = Kind(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        // Orthogonalize changes its matrix in place, so each pass works on a copy; the time of the
        // copy is part of the result.
        Matrix3 m = d[i & 255];
        m.Orthogonalize();
        benchmark::DoNotOptimize(m);
        ++i;
    }
}
BENCHMARK(BM_Orthogonalize)->DenseRange(0, 3);

void BM_DecompAffine(benchmark::State& state) {
    const auto& d = Kind(state.range(0));
    std::size_t i = 0;
    AffineParts parts;
    for (auto _ : state) {
        decomp_affine(d[i & 255], &parts);
        benchmark::DoNotOptimize(parts);
        ++i;
    }
}
BENCHMARK(BM_DecompAffine)->DenseRange(0, 3);

void BM_SpectralDecomp(benchmark::State& state) {
    const auto& d = Kind(state.range(0));
    std::size_t i = 0;
    Point3 s;
    Quat q;
    for (auto _ : state) {
        SpectralDecomp(d[i & 255], s, q);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(q);
        ++i;
    }
}
// Runs on the stretched set alone, not on all four kinds.
BENCHMARK(BM_SpectralDecomp)->Arg(1);

void BM_ValidateFlags(benchmark::State& state) {
    const auto& d = Kind(state.range(0));
    std::size_t i = 0;
    for (auto _ : state) {
        Matrix3 m = d[i & 255];
        m.ValidateFlags();
        benchmark::DoNotOptimize(m);
        ++i;
    }
}
BENCHMARK(BM_ValidateFlags)->DenseRange(0, 3);

void BM_ScaleValueMatrix(benchmark::State& state) {
    const auto& d = Data().stretches;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScaleValueMatrix(d[i & 255]));
        ++i;
    }
}
BENCHMARK(BM_ScaleValueMatrix);

void BM_ApplyScaling(benchmark::State& state) {
    const auto& s = Data().stretches;
    const auto& d = Data().rigid;
    std::size_t i = 0;
    for (auto _ : state) {
        // A fresh copy keeps the scalings from compounding: a factor of 2 applied again and again
        // to one matrix would overflow a float after 128 passes.
        Matrix3 m = d[i & 255];
        ApplyScaling(m, s[i & 255]);
        benchmark::DoNotOptimize(m);
        ++i;
    }
}
BENCHMARK(BM_ApplyScaling);

void BM_QuatToMatrix(benchmark::State& state) {
    const auto& d = Data().quats;
    std::size_t i = 0;
    Matrix3 m;
    for (auto _ : state) {
        d[i & 255].MakeMatrix(m);
        benchmark::DoNotOptimize(m);
        ++i;
    }
}
BENCHMARK(BM_QuatToMatrix);

void BM_MatrixToQuat(benchmark::State& state) {
    const auto& d = Data().affine;
    std::size_t i = 0;
    for (auto _ : state) {
        // These matrices carry scale, with rows 0.5 to 2.5 long, so the conversion is timed on
        // more than pure rotations.
        benchmark::DoNotOptimize(Quat(d[i & 255]));
        ++i;
    }
}
BENCHMARK(BM_MatrixToQuat);

void BM_TransposeRot(benchmark::State& state) {
    const auto& d = Data().rigid;
    std::size_t i = 0;
    for (auto _ : state) {
        // The inputs are rotations, for which the transposed 3x3 part is also the inverse.
        benchmark::DoNotOptimize(TransposeRot(d[i & 255]));
        ++i;
    }
}
BENCHMARK(BM_TransposeRot);

void BM_EulerToQuat(benchmark::State& state) {
    const auto& d = Data().angles;
    const int type = static_cast<int>(state.range(0));
    std::size_t i = 0;
    Quat q;
    for (auto _ : state) {
        EulerToQuat(d[i & 255].data(), q, type);
        benchmark::DoNotOptimize(q);
        ++i;
    }
}
// Two orders with three different axes and one, ZXZ, that uses an axis twice.
BENCHMARK(BM_EulerToQuat)->Arg(EULERTYPE_XYZ)->Arg(EULERTYPE_ZXY)->Arg(EULERTYPE_ZXZ);

void BM_QuatToEuler(benchmark::State& state) {
    const auto& d = Data().quats;
    const int type = static_cast<int>(state.range(0));
    std::size_t i = 0;
    float ang[3];
    for (auto _ : state) {
        QuatToEuler(d[i & 255], ang, type);
        benchmark::DoNotOptimize(ang);
        ++i;
    }
}
BENCHMARK(BM_QuatToEuler)->Arg(EULERTYPE_XYZ)->Arg(EULERTYPE_ZXY)->Arg(EULERTYPE_ZXZ);

void BM_MatrixToEuler(benchmark::State& state) {
    const auto& d = Data().affine;
    const int type = static_cast<int>(state.range(0));
    std::size_t i = 0;
    float ang[3];
    for (auto _ : state) {
        MatrixToEuler(d[i & 255], ang, type);
        benchmark::DoNotOptimize(ang);
        ++i;
    }
}
BENCHMARK(BM_MatrixToEuler)->Arg(EULERTYPE_XYZ)->Arg(EULERTYPE_YZX);

void BM_ContinuousQuatToEuler(benchmark::State& state) {
    const auto& d = Data().quats;
    std::size_t i = 0;
    // Zeroed and kept outside the loop because the call reads the angles it was given as well as
    // writing them: each pass starts from the result of the one before, and the first from zero.
    float ang[3] = {0, 0, 0};
    for (auto _ : state) {
        ContinuousQuatToEuler(d[i & 255], ang, EULERTYPE_XYZ);
        benchmark::DoNotOptimize(ang);
        ++i;
    }
}
BENCHMARK(BM_ContinuousQuatToEuler);

}  // namespace
