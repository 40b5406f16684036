// Euler angle conversions for the nine axis orders.
#include <orvane/euler.h>

#include <cfloat>
#include <cmath>

namespace {

constexpr int kAxes[EULERTYPE_COUNT][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1},
                                           {2, 1, 0}, {0, 1, 0}, {1, 2, 1}, {2, 0, 2}};
const wchar_t* const kNames[EULERTYPE_COUNT] = {L"XYZ", L"XZY", L"YZX", L"YXZ", L"ZXY",
                                                L"ZYX", L"XYX", L"YZY", L"ZXZ"};

int ValidType(int type) { return (type >= 0 && type < EULERTYPE_COUNT) ? type : EULERTYPE_XYZ; }
bool Repeats(int type) { return type >= EULERTYPE_XYX; }

// Quaternion of the rotation by a about one axis, in the Matrix3 sense: (-sin(a/2) e, cos(a/2)).
Quat AxisQuat(int axis, double a) {
    Quat q(0.0f, 0.0f, 0.0f, static_cast<float>(std::cos(0.5 * a)));
    q[axis] = static_cast<float>(-std::sin(0.5 * a));
    return q;
}

// The Euler matrix of one order, built on local rows: the row updates of Matrix3::RotateX/Y/Z applied to the identity,
// the same operations in the same order (sine and cosine in float, rows mixed in double, rounded to float after each
// turn), with the identity's ones and zeros as constants. Only exact folds are left to the compiler (v * 1 -> v,
// v - 0 -> v); products by zero stay, as they carry the signs of zeros and the values that are not numbers.
using Rows4 = float[4][3];

// Columns (a, b) of the plane an axis turns: X (1, 2), Y (2, 0), Z (0, 1).
template <int Axis>
constexpr int kPlaneA = Axis == 0 ? 1 : Axis == 1 ? 2 : 0;
template <int Axis>
constexpr int kPlaneB = Axis == 0 ? 2 : Axis == 1 ? 0 : 1;

template <int A, int B>
inline void TurnRow(float* row, double c, double s) {
    const double va = row[A], vb = row[B];
    row[A] = static_cast<float>(c * va - s * vb);
    row[B] = static_cast<float>(s * va + c * vb);
}

template <int Axis>
inline void Turn(Rows4& r, float angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    constexpr int a = kPlaneA<Axis>, b = kPlaneB<Axis>;
    TurnRow<a, b>(r[0], c, s);
    TurnRow<a, b>(r[1], c, s);
    TurnRow<a, b>(r[2], c, s);
    TurnRow<a, b>(r[3], c, s);
}

// Kept scalar: packing these few products into vector registers costs more shuffles than it saves (about 50 % more
// instructions per matrix).
#if defined(__GNUC__) && !defined(__clang__)
#define EULER_SCALAR __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define EULER_SCALAR
#endif

template <int I, int J, int K>
EULER_SCALAR void BuildEulerMatrix(const float* ang, Matrix3& mat) {
    float r[4][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    Turn<I>(r, ang[0]);
    Turn<J>(r, ang[1]);
    Turn<K>(r, ang[2]);
    for (int i = 0; i < 4; ++i) mat[i] = Point3(r[i][0], r[i][1], r[i][2]);
    // As the identity turned: the rotation flag cleared, the others kept whatever the rows hold.
    mat.SetIdentFlags(POS_IDENT | SCL_IDENT);
}

void AxisRotate(Matrix3& m, int axis, float a) {
    if (axis == 0)
        m.RotateX(a);
    else if (axis == 1)
        m.RotateY(a);
    else
        m.RotateZ(a);
}

// Angles of the rotation rows r (normalized) for the order. The column-vector matrix n = r^T turns about the
// fixed axes i, then j, then k (or i again).
// Near gimbal lock the 1st and 3rd angles are each taken from entries that shrink with the distance from the lock, so
// the matrix's rounding is a large share of them and the two would no longer add up to the matrix's turn (a float
// matrix a few millionths of a radian from the lock came back several degrees off). There the 1st angle is solved
// instead from the entries that do not shrink, with the 3rd turned back out of n; farther out both ways agree to
// float rounding and the direct one stays.
void Extract(const double r[3][3], int type, double e[3]) {
    const int* ax = kAxes[type];
    const int i = ax[0], j = ax[1];
    const bool odd = j != (i + 1) % 3;
    const int k = 3 - i - j;
    auto n = [&](int row, int col) { return r[col][row]; };
    const double tiny = 16.0 * FLT_EPSILON;
    // The sine or cosine of the 2nd angle below which the 1st is solved from the large entries (within about 15
    // degrees of the lock).
    constexpr double kNearLock = 0.25;
    if (Repeats(type)) {
        const double sy = std::sqrt(n(i, j) * n(i, j) + n(i, k) * n(i, k));
        if (sy > tiny) {
            e[1] = std::atan2(sy, n(i, i));
            e[2] = std::atan2(n(j, i), -n(k, i));
            if (sy < kNearLock) {
                // R_i(-e2) n = R_j(e1) R_i(e0), whose row j is (0, cos e0, -sin e0); (c, s) is (cos e2, sin e2)
                // times a positive factor, which atan2 does not see.
                const double c = -n(k, i), s = n(j, i);
                e[0] = std::atan2(-(c * n(j, k) + s * n(k, k)), c * n(j, j) + s * n(k, j));
            } else {
                e[0] = std::atan2(n(i, j), n(i, k));
            }
        } else {
            e[0] = std::atan2(-n(j, k), n(j, j));
            e[1] = std::atan2(sy, n(i, i));
            e[2] = 0.0;
        }
    } else {
        const double cy = std::sqrt(n(i, i) * n(i, i) + n(j, i) * n(j, i));
        if (cy > tiny) {
            e[1] = std::atan2(-n(k, i), cy);
            e[2] = std::atan2(n(j, i), n(i, i));
            if (cy < kNearLock) {
                // R_k(-e2) n = R_j(e1) R_i(e0), whose row j is (0, cos e0, -sin e0); (c, s) is (cos e2, sin e2)
                // times a positive factor, which atan2 does not see.
                const double c = n(i, i), s = n(j, i);
                e[0] = std::atan2(s * n(i, k) - c * n(j, k), c * n(j, j) - s * n(i, j));
            } else {
                e[0] = std::atan2(n(k, j), n(k, k));
            }
        } else {
            e[0] = std::atan2(-n(j, k), n(j, j));
            e[1] = std::atan2(-n(k, i), cy);
            e[2] = 0.0;
        }
    }
    if (odd) {
        e[0] = -e[0];
        e[1] = -e[1];
        e[2] = -e[2];
    }
}

void Rows(const Matrix3& mat, double r[3][3]) {
    for (int a = 0; a < 3; ++a) {
        const Point3 row = mat.GetRow(a);
        const double l = std::sqrt(static_cast<double>(row.x) * row.x + static_cast<double>(row.y) * row.y +
                                   static_cast<double>(row.z) * row.z);
        const double inv = l > 0.0 ? 1.0 / l : 0.0;
        r[a][0] = row.x * inv;
        r[a][1] = row.y * inv;
        r[a][2] = row.z * inv;
    }
}

// Nearest value to ref that equals a modulo 2 pi.
double Near(double a, double ref) {
    const double twoPi = 2.0 * 3.14159265358979323846;
    return a + twoPi * std::round((ref - a) / twoPi);
}

}  // namespace

void GetEulerOrderAxes(int type, int axes[3]) {
    const int t = ValidType(type);
    axes[0] = kAxes[t][0];
    axes[1] = kAxes[t][1];
    axes[2] = kAxes[t][2];
}

const wchar_t* GetEulerOrderName(int type) { return kNames[ValidType(type)]; }

void EulerToQuat(const float* ang, Quat& q, int type) {
    const int* ax = kAxes[ValidType(type)];
    q = AxisQuat(ax[0], ang[0]) * AxisQuat(ax[1], ang[1]) * AxisQuat(ax[2], ang[2]);
}

void EulerToMatrix(const float* ang, Matrix3& mat, int type) {
    switch (ValidType(type)) {
    case EULERTYPE_XZY: BuildEulerMatrix<0, 2, 1>(ang, mat); break;
    case EULERTYPE_YZX: BuildEulerMatrix<1, 2, 0>(ang, mat); break;
    case EULERTYPE_YXZ: BuildEulerMatrix<1, 0, 2>(ang, mat); break;
    case EULERTYPE_ZXY: BuildEulerMatrix<2, 0, 1>(ang, mat); break;
    case EULERTYPE_ZYX: BuildEulerMatrix<2, 1, 0>(ang, mat); break;
    case EULERTYPE_XYX: BuildEulerMatrix<0, 1, 0>(ang, mat); break;
    case EULERTYPE_YZY: BuildEulerMatrix<1, 2, 1>(ang, mat); break;
    case EULERTYPE_ZXZ: BuildEulerMatrix<2, 0, 2>(ang, mat); break;
    default: BuildEulerMatrix<0, 1, 2>(ang, mat); break;
    }
}

void MatrixToEuler(const Matrix3& mat, float* ang, int type, bool /*flag*/) {
    double r[3][3], e[3];
    Rows(mat, r);
    Extract(r, ValidType(type), e);
    for (int p = 0; p < 3; ++p) ang[p] = static_cast<float>(e[p]);
}

void QuatToEuler(const Quat& q, float* ang, int type, bool flag) {
    Matrix3 m;
    q.MakeMatrix(m);
    MatrixToEuler(m, ang, type, flag);
}

void ContinuousQuatToEuler(const Quat& q, float* ang, int type) {
    type = ValidType(type);
    const int* ax = kAxes[type];
    const double pi = 3.14159265358979323846;
    const double ref[3] = {ang[0], ang[1], ang[2]};
    Matrix3 m;
    q.MakeMatrix(m);
    double r[3][3], e[3];
    Rows(m, r);
    Extract(r, type, e);
    // In gimbal lock only a combination of the 1st and 3rd angles is fixed: keep the 3rd at its reference and solve
    // the 1st for it.
    const bool locked = Repeats(type) ? (std::fabs(std::sin(e[1])) < 1e-6) : (std::fabs(std::cos(e[1])) < 1e-6);
    if (locked) {
        Matrix3 m2(m);
        AxisRotate(m2, ax[2], static_cast<float>(-ref[2]));
        double r2[3][3], e2[3];
        Rows(m2, r2);
        Extract(r2, type, e2);
        e[0] = e2[0];
        e[1] = e2[1];
        e[2] = ref[2] + e2[2];
    }
    double alt[3];
    if (Repeats(type)) {
        alt[0] = e[0] + pi;
        alt[1] = -e[1];
        alt[2] = e[2] + pi;
    } else {
        alt[0] = e[0] + pi;
        alt[1] = pi - e[1];
        alt[2] = e[2] + pi;
    }
    double best[3], bestDist = 0;
    for (int c = 0; c < 2; ++c) {
        const double* src = c == 0 ? e : alt;
        double cand[3], dist = 0;
        for (int p = 0; p < 3; ++p) {
            cand[p] = Near(src[p], ref[p]);
            dist += std::fabs(cand[p] - ref[p]);
        }
        if (c == 0 || dist < bestDist) {
            bestDist = dist;
            best[0] = cand[0];
            best[1] = cand[1];
            best[2] = cand[2];
        }
    }
    for (int p = 0; p < 3; ++p) ang[p] = static_cast<float>(best[p]);
}

float GetEulerMatAngleRatio(const Matrix3& mat1, const Matrix3& mat2, float* euler1, float* euler2, int type,
                            int dim) {
    MatrixToEuler(mat1, euler1, type);
    MatrixToEuler(mat2, euler2, type);
    if (dim < 0) dim = 0;
    if (dim > 3) dim = 3;
    float sum = 0.0f;
    for (int i = 0; i < dim; ++i) sum += std::fabs(euler2[i] - euler1[i]);
    return sum;
}
