// Cubic Bezier splines: knots, handles, evaluation, lengths, bounds and the drawn polyline.
#include <orvane/spline.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Limits the steps per segment, which comes to 1001 pieces at most, so a huge parameter cannot
// flood the point list.
constexpr int kMaxSteps = 1000;
constexpr int kMaxAdaptivePieces = 100;

Point3 Bezier(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p3, float t)
{
    const float s = 1.0f - t;
    return p0 * (s * s * s) + p1 * (3.0f * s * s * t) + p2 * (3.0f * s * t * t) + p3 * (t * t * t);
}

// The derivative by t, not a unit vector: its length is the speed along the curve, which the
// length integral and the Newton steps rely on.
Point3 BezierDerivative(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p3, float t)
{
    const float s = 1.0f - t;
    return (p1 - p0) * (3.0f * s * s) + (p2 - p1) * (6.0f * s * t) + (p3 - p2) * (3.0f * t * t);
}

// Gauss-Legendre, five nodes on [0, 1].
constexpr std::array<float, 5> kGaussX = {0.046910077f, 0.23076534f, 0.5f, 0.76923466f, 0.95308992f};
// The weights add up to 1, so a weighted sum of speeds is the mean speed over a piece, and
// multiplying by the piece's width h gives its length.
constexpr std::array<float, 5> kGaussW = {0.11846344f, 0.23931434f, 0.28444444f, 0.23931434f, 0.11846344f};

// The arc length of the Bezier between parameters a and b.
float LengthBetween(const Point3& p0, const Point3& p1, const Point3& p2, const Point3& p3, float a, float b)
{
    // The interval is cut into 16 pieces of five nodes, 80 derivatives a call. Short pieces keep
    // the rule accurate where the speed changes quickly, as near a cusp.
    constexpr int kPieces = 16;
    const float h = (b - a) / kPieces;
    double sum = 0.0;
    for (int k = 0; k < kPieces; ++k) {
        const float start = a + h * static_cast<float>(k);
        for (size_t g = 0; g < kGaussX.size(); ++g)
            sum += kGaussW[g] * BezierDerivative(p0, p1, p2, p3, start + h * kGaussX[g]).Length();
    }
    return static_cast<float>(sum * h);
}

// Distance of p from the line through a and b (from a when a and b coincide).
float DistanceToLine(const Point3& p, const Point3& a, const Point3& b)
{
    const Point3 d = b - a;
    const float l2 = d.LengthSquared();
    // Written as a negated comparison so that a NaN length also takes this branch instead of
    // reaching the division.
    if (!(l2 > 0.0f))
        return (p - a).Length();
    // The foot of the perpendicular as a fraction of a to b. It is not clamped, since the distance
    // is to the whole line and not to the piece between the points.
    const float t = ((p - a) % d) / l2;
    return (p - (a + d * t)).Length();
}

bool IsFinite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The roots in (0, 1) of a t^2 + b t + c.
int QuadraticRoots01(float a, float b, float c, float roots[2])
{
    int n = 0;
    auto keep = [&](double r) {
        if (r > 0.0 && r < 1.0)
            roots[n++] = static_cast<float>(r);
    };
    const double scale = std::max({std::fabs(a), std::fabs(b), std::fabs(c)});
    // With all coefficients zero every t would be a root. None is reported, because a constant
    // coordinate has no turning point to add.
    if (!(scale > 0.0))
        return 0;
    // A leading coefficient that is tiny beside the others is treated as zero and the linear
    // equation solved, since dividing by 2a would blow up.
    if (std::fabs(a) <= 1e-9 * scale) {
        if (std::fabs(b) > 1e-12 * scale)
            keep(-static_cast<double>(c) / b);
        return n;
    }
    const double disc = static_cast<double>(b) * b - 4.0 * static_cast<double>(a) * c;
    if (disc < 0.0)
        return 0;
    const double sq = std::sqrt(disc);
    keep((-b + sq) / (2.0 * a));
    // A double root is stored twice: 1, -1, 0.25 gives 0.5 and 0.5. Two slots are therefore always
    // enough, and GetBBox merely adds the same point again.
    keep((-b - sq) / (2.0 * a));
    return n;
}

}  // namespace

// ---------------------------------------------------------------- knots
void Spline3D::NewSpline()
{
    knots.clear();
    closed = false;
}

int Spline3D::AddKnot(const SplineKnot& k, int where)
{
    // Any index outside the list appends, so -1 and the knot count itself both mean the end; the
    // index actually used is returned.
    if (where < 0 || where >= KnotCount()) {
        knots.push_back(k);
        return KnotCount() - 1;
    }
    knots.insert(knots.begin() + where, k);
    return where;
}

BOOL Spline3D::DeleteKnot(int i)
{
    if (i < 0 || i >= KnotCount())
        return FALSE;
    // The neighbours keep their handles; automatic ones follow the new neighbours only after
    // ComputeBezPoints.
    knots.erase(knots.begin() + i);
    return TRUE;
}

int Spline3D::Segments() const
{
    const int n = KnotCount();
    if (n == 0)
        return 0;
    // A closed spline has one more segment, from the last knot back to the first. A single closed
    // knot thus has one segment that starts and ends on itself.
    return closed ? n : n - 1;
}

SplineKnot Spline3D::GetKnot(int i) const
{
    return i >= 0 && i < KnotCount() ? knots[static_cast<size_t>(i)] : SplineKnot();
}

void Spline3D::SetKnot(int i, const SplineKnot& k)
{
    if (i >= 0 && i < KnotCount())
        knots[static_cast<size_t>(i)] = k;
}

Point3 Spline3D::GetKnotPoint(int i) const { return i >= 0 && i < KnotCount() ? knots[static_cast<size_t>(i)].Knot() : Point3(); }
Point3 Spline3D::GetInVec(int i) const { return i >= 0 && i < KnotCount() ? knots[static_cast<size_t>(i)].InVec() : Point3(); }
Point3 Spline3D::GetOutVec(int i) const { return i >= 0 && i < KnotCount() ? knots[static_cast<size_t>(i)].OutVec() : Point3(); }
// Here and in GetLineType -1 marks a bad index, while the point getters answer with a default
// point that cannot be told from a real one.
int Spline3D::GetKnotType(int i) const { return i >= 0 && i < KnotCount() ? knots[static_cast<size_t>(i)].Ktype() : -1; }
int Spline3D::GetLineType(int i) const { return i >= 0 && i < KnotCount() ? knots[static_cast<size_t>(i)].Ltype() : -1; }

void Spline3D::SetKnotPoint(int i, const Point3& p)
{
    if (i >= 0 && i < KnotCount())
        knots[static_cast<size_t>(i)].SetKnot(p);
}

void Spline3D::SetInVec(int i, const Point3& p)
{
    if (i >= 0 && i < KnotCount())
        knots[static_cast<size_t>(i)].SetInVec(p);
}

void Spline3D::SetOutVec(int i, const Point3& p)
{
    if (i >= 0 && i < KnotCount())
        knots[static_cast<size_t>(i)].SetOutVec(p);
}

void Spline3D::SetKnotType(int i, int t)
{
    if (i >= 0 && i < KnotCount())
        knots[static_cast<size_t>(i)].SetKtype(t);
}

void Spline3D::SetLineType(int i, int t)
{
    if (i >= 0 && i < KnotCount())
        knots[static_cast<size_t>(i)].SetLtype(t);
}

// ---------------------------------------------------------------- handles
void Spline3D::ComputeBezPoints()
{
    const int n = KnotCount();
    // Auto handles are computed from the knot points only, so the order of the knots does not matter.
    std::vector<SplineKnot> out = knots;
    for (int i = 0; i < n; ++i) {
        SplineKnot& k = out[static_cast<size_t>(i)];
        const Point3 p = k.Knot();
        // Corner handles are collapsed onto the knot. Types other than corner and auto keep the
        // handles they have.
        if (k.Ktype() == KTYPE_CORNER) {
            k.SetInVec(p);
            k.SetOutVec(p);
            continue;
        }
        if (k.Ktype() != KTYPE_AUTO)
            continue;
        const bool hasPrev = closed ? n > 1 : i > 0;
        const bool hasNext = closed ? n > 1 : i < n - 1;
        // Adding n before the remainder keeps the index from going negative: knot 0 of 4 looks
        // back to knot 3. At the ends of an open spline the missing neighbour is replaced by the
        // knot itself.
        const Point3 prev = hasPrev ? knots[static_cast<size_t>((i - 1 + n) % n)].Knot() : p;
        const Point3 next = hasNext ? knots[static_cast<size_t>((i + 1) % n)].Knot() : p;
        Point3 in = p, outv = p;
        if (hasPrev && hasNext) {
            // Both handles lie along the line from the previous to the next knot, so the curve
            // passes smoothly, each a third as long as the distance to its own neighbour. With
            // knots at 0, 3 and 9 on one axis, the middle one gets handles at 2 and 5.
            const Point3 dir = (next - prev).Normalize();
            in = p - dir * ((p - prev).Length() / 3.0f);
            outv = p + dir * ((next - p).Length() / 3.0f);
        } else if (hasNext) {
            // The first knot of an open spline points a third of the way to its neighbour, and its
            // unused in-handle mirrors that. The last knot does the same the other way round.
            outv = p + (next - p) / 3.0f;
            in = p - (outv - p);
        } else if (hasPrev) {
            in = p + (prev - p) / 3.0f;
            outv = p - (in - p);
        }
        k.SetInVec(in);
        k.SetOutVec(outv);
    }
    knots = std::move(out);
}

// ---------------------------------------------------------------- evaluation
void Spline3D::SegmentPoints(int segment, Point3& p0, Point3& p1, Point3& p2, Point3& p3) const
{
    // There is no range check here: the caller must pass a segment from 0 to Segments() - 1. The
    // remainder leads the closing segment back to knot 0.
    const int n = KnotCount();
    const SplineKnot& a = knots[static_cast<size_t>(segment)];
    const SplineKnot& b = knots[static_cast<size_t>((segment + 1) % n)];
    p0 = a.Knot();
    p3 = b.Knot();
    if (a.Ltype() == LTYPE_LINE) {
        // Control points at the thirds make the Bezier run along the line at constant speed, so t
        // is also the fraction of length: ends 0 and 9 give 3 and 6. Stored handles are ignored.
        p1 = p0 + (p3 - p0) / 3.0f;
        p2 = p0 + (p3 - p0) * (2.0f / 3.0f);
    } else {
        // A corner knot is sharp: the curve meets it without a handle, whatever its vectors hold.
        p1 = a.Ktype() == KTYPE_CORNER ? p0 : a.OutVec();
        p2 = b.Ktype() == KTYPE_CORNER ? p3 : b.InVec();
    }
}

float Spline3D::ArcLengthToParam(int segment, float f) const
{
    Point3 p0, p1, p2, p3;
    SegmentPoints(segment, p0, p1, p2, p3);
    constexpr int kTable = 32;
    // acc[k] is the length from the segment's start to parameter k/32, so the entries never fall
    // and can be searched in order.
    std::array<float, kTable + 1> acc{};
    for (int k = 0; k < kTable; ++k)
        acc[static_cast<size_t>(k + 1)] =
            acc[static_cast<size_t>(k)] +
            LengthBetween(p0, p1, p2, p3, static_cast<float>(k) / kTable, static_cast<float>(k + 1) / kTable);
    const float total = acc[kTable];
    // A segment without length has no meaningful fraction of length, so the input is passed
    // through as the parameter and a division by zero is avoided.
    if (!(total > 0.0f))
        return f;
    const float target = std::clamp(f, 0.0f, 1.0f) * total;
    int k = 0;
    // Stopping at the last piece keeps k + 1 inside the table even if rounding puts the target at
    // the very end.
    while (k < kTable - 1 && acc[static_cast<size_t>(k + 1)] < target)
        ++k;
    const float piece = acc[static_cast<size_t>(k + 1)] - acc[static_cast<size_t>(k)];
    const float frac = piece > 0.0f ? (target - acc[static_cast<size_t>(k)]) / piece : 0.0f;
    const float t0 = static_cast<float>(k) / kTable;
    // The first guess takes the speed as constant within the piece. If piece 8 runs from length 2
    // to 4 and the target is 3, frac is 0.5 and t is 0.25 + 0.5/32 = 0.265625.
    float t = t0 + frac / kTable;
    // Two Newton steps on the length from the start of the piece.
    for (int it = 0; it < 2; ++it) {
        const float speed = BezierDerivative(p0, p1, p2, p3, t).Length();
        // At a cusp the speed is zero and the step would divide by it, so the present guess is
        // kept.
        if (!(speed > 0.0f))
            break;
        const float len = acc[static_cast<size_t>(k)] + LengthBetween(p0, p1, p2, p3, t0, t);
        // Length grows by speed per unit of t, so the length error divided by the speed is the
        // correction; the clamp keeps an overshoot on the segment.
        t = std::clamp(t - (len - target) / speed, 0.0f, 1.0f);
    }
    return t;
}

Point3 Spline3D::InterpBezier3D(int segment, float t, int ptype) const
{
    if (segment < 0 || segment >= Segments())
        return Point3();
    t = std::clamp(t, 0.0f, 1.0f);
    // Clamping comes first, so both kinds of parameter stay on the segment; only then is a
    // fraction of length turned into the Bezier's own t.
    if (ptype == PARM_ARCLENGTH)
        t = ArcLengthToParam(segment, t);
    Point3 p0, p1, p2, p3;
    SegmentPoints(segment, p0, p1, p2, p3);
    return Bezier(p0, p1, p2, p3, t);
}

Point3 Spline3D::TangentBezier3D(int segment, float t, int ptype) const
{
    if (segment < 0 || segment >= Segments())
        return Point3();
    t = std::clamp(t, 0.0f, 1.0f);
    if (ptype == PARM_ARCLENGTH)
        t = ArcLengthToParam(segment, t);
    Point3 p0, p1, p2, p3;
    SegmentPoints(segment, p0, p1, p2, p3);
    // The arc-length mode changes only where the tangent is taken. The result is still the
    // derivative by t and is not normalised.
    return BezierDerivative(p0, p1, p2, p3, t);
}

namespace {
// Splits u over the segments: the segment and the parameter within it.
template <class LengthFn>
void LocateOnCurve(float u, int nseg, int ptype, LengthFn segLength, int& seg, float& t, bool& arcWithin)
{
    u = std::clamp(u, 0.0f, 1.0f);
    arcWithin = false;
    if (ptype == PARM_ARCLENGTH) {
        std::vector<float> lens(static_cast<size_t>(nseg));
        double total = 0.0;
        for (int s = 0; s < nseg; ++s) {
            lens[static_cast<size_t>(s)] = segLength(s);
            total += lens[static_cast<size_t>(s)];
        }
        // If all segments have zero length, the code falls through to the even split below, with
        // arcWithin still false.
        if (total > 0.0) {
            double target = u * total;
            for (int s = 0; s < nseg; ++s) {
                const float l = lens[static_cast<size_t>(s)];
                // The target shrinks by each segment passed. For lengths 2 and 6 and u = 0.5 it is
                // 4; segment 0 leaves 2, so segment 1 is chosen with t = 2/6. The last segment
                // takes whatever rounding leaves over.
                if (target <= l || s == nseg - 1) {
                    seg = s;
                    t = l > 0.0f ? static_cast<float>(std::min(1.0, target / l)) : 0.0f;
                    // Tells the caller that t is a fraction of the segment's length, not a Bezier
                    // parameter, so it must be converted by ArcLengthToParam.
                    arcWithin = true;
                    return;
                }
                target -= l;
            }
        }
    }
    const float x = u * static_cast<float>(nseg);
    // With 4 segments u = 0.625 gives x = 2.5, so segment 2 at 0.5. At u = 1 the floor would be 4,
    // past the end; the minimum makes it segment 3 at t = 1.
    seg = std::min(static_cast<int>(std::floor(x)), nseg - 1);
    t = std::clamp(x - static_cast<float>(seg), 0.0f, 1.0f);
}
}  // namespace

Point3 Spline3D::InterpCurve3D(float u, int ptype) const
{
    const int nseg = Segments();
    // A single knot of an open spline has no segment, but it still has a position to return.
    if (nseg == 0)
        return KnotCount() > 0 ? knots[0].Knot() : Point3();
    int seg = 0;
    float t = 0.0f;
    bool arc = false;
    LocateOnCurve(u, nseg, ptype, [this](int s) { return SegmentLength(s); }, seg, t, arc);
    return InterpBezier3D(seg, t, arc ? PARM_ARCLENGTH : PARM_UNIFORM);
}

Point3 Spline3D::TangentCurve3D(float u, int ptype) const
{
    const int nseg = Segments();
    if (nseg == 0)
        return Point3();
    int seg = 0;
    float t = 0.0f;
    bool arc = false;
    LocateOnCurve(u, nseg, ptype, [this](int s) { return SegmentLength(s); }, seg, t, arc);
    return TangentBezier3D(seg, t, arc ? PARM_ARCLENGTH : PARM_UNIFORM);
}

float Spline3D::SegmentLength(int segment) const
{
    if (segment < 0 || segment >= Segments())
        return 0.0f;
    Point3 p0, p1, p2, p3;
    SegmentPoints(segment, p0, p1, p2, p3);
    // A line segment's length is the distance of its ends, which saves the numerical integration.
    if (knots[static_cast<size_t>(segment)].Ltype() == LTYPE_LINE)
        return (p3 - p0).Length();
    return LengthBetween(p0, p1, p2, p3, 0.0f, 1.0f);
}

float Spline3D::SplineLength() const
{
    double total = 0.0;
    for (int s = 0; s < Segments(); ++s)
        total += SegmentLength(s);
    return static_cast<float>(total);
}

// ---------------------------------------------------------------- geometry
void Spline3D::Transform(const Matrix3& tm)
{
    // Handles are stored as positions, not as offsets from their knot, so they take the whole
    // matrix, translation included.
    for (SplineKnot& k : knots) {
        k.SetKnot(k.Knot() * tm);
        k.SetInVec(k.InVec() * tm);
        k.SetOutVec(k.OutVec() * tm);
    }
}

Box3 Spline3D::GetBBox(const Matrix3* tm) const
{
    Box3 box;
    const int n = KnotCount();
    if (n == 0)
        return box;
    auto xf = [tm](const Point3& p) { return tm ? p * *tm : p; };
    for (const SplineKnot& k : knots)
        box += xf(k.Knot());
    for (int s = 0; s < Segments(); ++s) {
        // A line never leaves the box of its two ends, and the knots are already in it.
        if (knots[static_cast<size_t>(s)].Ltype() == LTYPE_LINE)
            continue;
        Point3 p0, p1, p2, p3;
        SegmentPoints(s, p0, p1, p2, p3);
        // A Bezier carried by an affine map is the Bezier of the carried control points.
        p0 = xf(p0);
        p1 = xf(p1);
        p2 = xf(p2);
        p3 = xf(p3);
        for (int axis = 0; axis < 3; ++axis) {
            // These are the coefficients of a third of the derivative on one axis, whose roots are
            // the turning points. For values 0, 3, 3, 0 they are 0, -6 and 3, so t = 0.5 and the
            // curve reaches 2.25. Taking the control points instead would stretch the box to 3.
            const float a = -p0[axis] + 3.0f * p1[axis] - 3.0f * p2[axis] + p3[axis];
            const float b = 2.0f * (p0[axis] - 2.0f * p1[axis] + p2[axis]);
            const float c = p1[axis] - p0[axis];
            float roots[2];
            const int nr = QuadraticRoots01(a, b, c, roots);
            for (int r = 0; r < nr; ++r)
                box += Bezier(p0, p1, p2, p3, roots[r]);
        }
    }
    return box;
}

void Spline3D::Polyline(int steps, BOOL optimize, std::vector<Point3>& out) const
{
    out.clear();
    const int n = KnotCount();
    if (n == 0)
        return;
    out.push_back(knots[0].Knot());
    const int nseg = Segments();
    for (int s = 0; s < nseg; ++s) {
        Point3 p0, p1, p2, p3;
        SegmentPoints(s, p0, p1, p2, p3);
        const bool isLine = knots[static_cast<size_t>(s)].Ltype() == LTYPE_LINE;
        // The length of the control polygon serves as the measure of size, so the tolerances below
        // scale with the segment.
        const float size = (p1 - p0).Length() + (p2 - p1).Length() + (p3 - p2).Length();
        const bool straight =
            isLine || (DistanceToLine(p1, p0, p3) <= 1e-6f * size && DistanceToLine(p2, p0, p3) <= 1e-6f * size);
        int pieces = 1;
        // Line segments stay one piece in any case; a curve that happens to be straight does so
        // only when optimize is on.
        if (!(straight && (optimize || isLine))) {
            if (steps < 0) {
                // Pieces enough for the chords to stay within a small fraction of the segment's size: the chord
                // error of N pieces is at most max|B''| / (8 N^2).
                const float m = std::max((p0 - p1 * 2.0f + p2).Length(), (p1 - p2 * 2.0f + p3).Length()) * 6.0f;
                const float tol = std::max(1e-6f, 0.002f * size);
                // The error bound solved for N. Control points (0,0), (0,10), (10,10), (10,0) give
                // size 30, tol 0.06 and m about 84.9; the root is about 13.3, so 14 pieces.
                pieces = static_cast<int>(std::ceil(std::sqrt(m / (8.0f * tol))));
                pieces = std::clamp(pieces, 1, kMaxAdaptivePieces);
            } else {
                // Steps count the points between two knots, so 6 steps make 7 pieces and 0 steps a
                // single chord.
                pieces = std::clamp(steps, 0, kMaxSteps) + 1;
            }
        }
        // Starts at 1 because the segment's first point is already in the list, as knot 0 or as
        // the end of the segment before.
        for (int k = 1; k < pieces; ++k)
            out.push_back(Bezier(p0, p1, p2, p3, static_cast<float>(k) / static_cast<float>(pieces)));
        // The closing segment would end on knot 0 again, so that point is left out and the caller
        // has to close the line: 4 knots joined by closed line segments give 4 points.
        if (!(closed && s == nseg - 1))
            out.push_back(p3);
    }
}

bool Spline3D::IsFinite() const
{
    return std::all_of(knots.begin(), knots.end(), [](const SplineKnot& k) {
        // The leading :: is needed, because inside the class the plain name finds this member and
        // not the helper for points. A spline without knots counts as finite.
        return ::IsFinite(k.Knot()) && ::IsFinite(k.InVec()) && ::IsFinite(k.OutVec());
    });
}
