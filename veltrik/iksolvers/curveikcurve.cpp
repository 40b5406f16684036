// The curve of a curve IK chain, in chain space: the chain frame, the point matrices, the Bezier handles of each
// segment by point type, sampling with lengths, sample tangents and the travelling wave, the arc-length lookup,
// positions between samples, point rotations and the default inner tangents.
//
// Points are wrapped on closed chains (the first point's matrix is repeated at the end); an empty point list gives
// no matrices, closed or not. Handles that cannot be made as the point's type asks (a missing tangent node or
// neighbour, or an unknown type) fall back to the Corner handle.
#include "iksolvers/curveikchain.h"

#include "maths.h"

#include <orvane/node.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double kFullTurn = 6.283185307179586;

// v * m, made in double and held to the reach when the float product leaves it.
Point3 TransformHeld(const Point3& v, const Matrix3& m)
{
    const Point3 r = v * m;
    if (CurveIKChain::WithinReach(r))
        return r;
    double out[3];
    for (int c = 0; c < 3; ++c)
        out[c] = double(v.x) * m.GetRow(0)[c] + double(v.y) * m.GetRow(1)[c] + double(v.z) * m.GetRow(2)[c] +
                 m.GetRow(3)[c];
    return CurveIKChain::HoldReach(out[0], out[1], out[2]);
}

TimeValue Now()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

// The same helper makes both kinds of corner handle: it starts at p0 and heads for p1, and far is
// the neighbour beyond p1. An in handle is made by swapping the roles, as SegmentHandles does with
// p1, p0 and prev. far is read only when hasFar is set.
Point3 CornerOut(bool hasFar, const Point3& p0, const Point3& p1, const Point3& far)
{
    return hasFar ? EndTangentFromThreePoints(p0, p1, far) : ThirdPoint(p0, p1);
}

// The cubic Hermite point at t of p0, p1 with the derivatives m0, m1.
Point3 HermitePoint(const Point3& p0, const Point3& p1, const Point3& m0, const Point3& m1, float t)
{
    // The weights give p0 at t = 0 and p1 at t = 1. m0 and m1 are derivatives over the whole step,
    // so they must be scaled to the distance between neighbouring samples, as
    // ComputeSampleTangents makes them.
    const float t2 = t * t, t3 = t2 * t;
    return (p0 * 2.0f - p1 * 2.0f + m0 + m1) * t3 + ((p1 - p0) * 3.0f - m0 * 2.0f - m1) * t2 + m0 * t + p0;
}

}  // namespace

Point3 CurveIKChain::HoldReach(double x, double y, double z)
{
    // NaN is tested first because clamp would pass it through. Each component is held by itself,
    // so a held vector can change direction.
    constexpr double r = kMaxReach;
    auto hold = [&](double v) { return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, -r, r)); };
    return Point3(hold(x), hold(y), hold(z));
}

// An angle that fits a float is only narrowed. A larger one loses whole turns and lands within
// half a turn of 0, which leaves the rotation the same where a clamp would change it.
float CurveIKChain::HoldAngle(double a)
{
    if (std::isnan(a))
        return 0.0f;
    return std::fabs(a) <= std::numeric_limits<float>::max() ? static_cast<float>(a)
                                                              : static_cast<float>(std::remainder(a, kFullTurn));
}

bool CurveIKChain::WithinReach(const Point3& p)
{
    // A NaN component fails its comparison, so it counts as out of reach and sends callers down
    // their held path.
    return std::fabs(p.x) <= kMaxReach && std::fabs(p.y) <= kMaxReach && std::fabs(p.z) <= kMaxReach;
}

// Node matrices are read through here so that two things happen together: cacheValidity is handed
// to the node, and the matrix is recorded for NodeReadsHold. A node read in another way could move
// without Update noticing. evalTime must already be set.
Matrix3 CurveIKChain::ReadNodeTM(INode* node)
{
    const Matrix3 tm = node->GetNodeTM(evalTime, &cacheValidity);
    nodeReads.push_back({node, tm});
    return tm;
}

// Reads the recorded nodes again and compares exactly. This catches a node that moved although
// neither cacheDirty nor the block's stamp changed. Update asks it last, after those cheaper
// tests.
bool CurveIKChain::NodeReadsHold(TimeValue t)
{
    for (size_t i = 0; i < nodeReads.size(); ++i)
        if (!(nodeReads[i].node->GetNodeTM(t) == nodeReads[i].tm))
            return false;
    return true;
}

void CurveIKChain::ComputeSpace()
{
    spaceTM = Matrix3();
    KeepReads();
    // Mode 1 takes the frame of the first joint's parent and mode 2 that of a chosen node. Any
    // other mode, or a node that is missing or turned down, leaves the identity, so chain space is
    // then world space.
    const int mode = reads.parentSpace.Value(pblock, 0, 0);
    if (mode == 1) {
        INode* j0 = GetJoint(0);
        if (j0)
            if (INode* parent = j0->GetParentNode(); parent && !parent->IsRootNode() && !MadeBySolve(parent))
                spaceTM = ReadNodeTM(parent);
    } else if (mode == 2) {
        if (INode* n = reads.parentSpaceNode.Value(pblock, 0, nullptr))
            spaceTM = ReadNodeTM(n);
    }
    // The alignment stands on the left, so it acts before the node's frame. It belongs here only
    // while point rotations are off; when they are on, ComputePointTMs puts it into the point
    // matrices instead, and so it is applied once.
    if (!reads.usePointsRotation.Value(pblock, 0, 0))
        spaceTM = AlignXToAxisTM(reads.alignAxis.Value(pblock, 0, 0), reads.alignAxisFlip.Value(pblock, 0, 0)) * spaceTM;
    // Taken after the alignment, because points and tangent nodes enter chain space through this
    // inverse and Update leaves it through spaceTM. The two must stay a pair.
    inverseSpaceTM = Inverse(spaceTM);
}

bool CurveIKChain::GetPointTM(int i, Matrix3& out)
{
    // Set before any test, so a failed read leaves the identity. ComputePointTMs ignores the
    // answer: a point without a node sits at the chain's origin and keeps its index, and the
    // per-point tables stay in step.
    out = Matrix3();
    const int n = KeptCount(ci_points);
    if (n <= 0)
        return false;
    if (closedLoop)
        i = ModPositive(i, n);
    else if (i < 0 || i >= n)
        return false;
    INode* node = nullptr;
    Interval iv = FOREVER;
    ReadTabEntry(reads.points, i, 0, node, iv);
    if (!node)
        return false;
    out = ReadNodeTM(node) * inverseSpaceTM;
    return true;
}

void CurveIKChain::ComputePointTMs()
{
    const int n = KeptCount(ci_points);
    // Four points on a closed chain give five matrices, because index 4 wraps to point 0 in
    // GetPointTM. The number of segments is then count - 1 for open and closed chains alike.
    const int count = n > 0 ? n + (closedLoop ? 1 : 0) : 0;
    pointTMs.SetCount(count);
    const int alignAxis = reads.alignAxis.Value(pblock, 0, 0);
    const int alignFlip = reads.alignAxisFlip.Value(pblock, 0, 0);
    const bool align = reads.usePointsRotation.Value(pblock, 0, 0) && (alignAxis || alignFlip);
    const Matrix3 alignTM = align ? AlignXToAxisTM(alignAxis, alignFlip) : Matrix3();
    for (int i = 0; i < count; ++i) {
        Matrix3 m;
        GetPointTM(i, m);
        pointTMs[i] = align ? alignTM * m : m;
    }
}

bool CurveIKChain::GetPointPos(int i, Point3& out)
{
    const int np = pointTMs.Count();
    if (np <= 0)
        return false;
    // The wrap is by np - 1 since the last matrix repeats the first. With four points np is 5, so
    // -1 answers point 3 and 5 answers point 1. On an open chain such neighbours fail, and out is
    // left as it was.
    if (closedLoop && np > 1)
        i = ModPositive(i, np - 1);
    else if (i < 0 || i >= np)
        return false;
    out = pointTMs[i].GetTrans();
    return true;
}

// Makes the cubic Bezier of the segment from point i to i + 1 and answers true when both handles
// ended up as Corner. SampleCurve takes that answer as leave to treat the segment as a straight
// line.
bool CurveIKChain::SegmentHandles(int i, Point3& p0, Point3& h0, Point3& h1, Point3& p1)
{
    GetPointPos(i, p0);
    GetPointPos(i + 1, p1);
    Point3 prev, next2;
    const bool hasPrev = GetPointPos(i - 1, prev);
    const bool hasNext2 = GetPointPos(i + 2, next2);
    // Wraps by the table's own size, not by the number of matrices, and answers -1 for an entry an
    // open chain does not have.
    auto tableIndex = [&](ParamID id, int k) {
        const int n = KeptCount(id);
        if (closedLoop && n > 0)
            return ModPositive(k, n);
        return k >= 0 && k < n ? k : -1;
    };
    auto tangentNodePos = [&](ParamID id, int k, Point3& out) {
        const int idx = tableIndex(id, k);
        INode* node = nullptr;
        Interval iv = FOREVER;
        if (idx >= 0)
            ReadTabEntry(id == ci_in_tangents ? reads.inTangents : reads.outTangents, idx, 0, node, iv);
        if (!node)
            return false;
        out = (ReadNodeTM(node) * inverseSpaceTM).GetTrans();
        return true;
    };
    // Inner tangents are stored relative to their point. The table index wraps but the matrix
    // index does not: for the closing segment of four points, k = 4 reads entry 0 and pointTMs[4],
    // which is the first point again.
    auto innerTangent = [&](ParamID id, int k, Point3& out) {
        const int idx = tableIndex(id, k);
        if (idx < 0 || k < 0 || k >= pointTMs.Count())
            return false;
        Point3 v;
        ReadTabEntry(id == ci_inner_in_tangents ? reads.innerInTangents : reads.innerOutTangents, idx, evalTime, v,
                     cacheValidity);
        out = TransformHeld(v, pointTMs[k]);
        return true;
    };

    // Out handle of point i.
    int t0 = GetPointType(i);
    bool made = false;
    // Both Bezier types read their out handle the same way. They differ at the in handle, where a
    // Bezier point with tangent nodes follows its out node.
    if (t0 == kBezierCorner || t0 == kBezier) {
        made = GetUseTangentNodes(i) ? tangentNodePos(ci_out_tangents, i, h0) : innerTangent(ci_inner_out_tangents, i, h0);
    } else if (t0 == kSmooth && hasPrev) {
        h0 = CatmullRomTangent(prev, p0, p1);
        made = true;
    }
    if (!made) {
        // The local type is changed too, so a handle that fell back counts as Corner in the answer
        // at the end.
        t0 = kCorner;
        h0 = CornerOut(hasNext2, p0, p1, next2);
    }

    // In handle of point i + 1.
    int t1 = GetPointType(i + 1);
    made = false;
    if (t1 == kBezierCorner || t1 == kBezier) {
        if (GetUseTangentNodes(i + 1)) {
            if (t1 == kBezierCorner) {
                made = tangentNodePos(ci_in_tangents, i + 1, h1);
            } else {
                Point3 out;
                // A Bezier point does not read its in node. Its out node is mirrored through the
                // point to keep the two handles in line: with the point at 10 and the out node at
                // 13, the in handle is at 7.
                made = tangentNodePos(ci_out_tangents, i + 1, out);
                if (made)
                    h1 = p1 * 2.0f - out;
            }
        } else {
            made = innerTangent(ci_inner_in_tangents, i + 1, h1);
        }
    } else if (t1 == kSmooth && hasNext2) {
        h1 = CatmullRomTangent(next2, p1, p0);
        made = true;
    }
    if (!made) {
        t1 = kCorner;
        h1 = CornerOut(hasPrev, p1, p0, prev);
    }
    return t0 == kCorner && t1 == kCorner;
}

// Needs pointTMs from ComputePointTMs. It fills vertices first, then the lengths, then the
// tangents; the wave comes last because it reads both of the still curve.
void CurveIKChain::SampleCurve()
{
    KeepReads();
    // At least one step, since the sample parameter is divided by stepCount here and in
    // SampleToSegmentParam.
    stepCount = std::max(1, reads.steps.Value(pblock, 0, 0));
    // The storage stays: the curve is sampled anew at every time, with as many samples as the time before.
    vertices.SetCount(0, false);
    const int np = pointTMs.Count();
    if (np == 0) {
        pointLengths.SetCount(0);
        curveLength = 0.0f;
        return;
    }
    // A straight segment is normally one sample, which gives a wave nothing to move between its
    // ends. With the wave on, straight segments are therefore sampled step by step as well.
    const bool wave = reads.useWave.Value(pblock, 0, 0) != 0;
    Point3 lastP1;
    int lastLinear = 0;
    for (int i = 0; i < np - 1; ++i) {
        Point3 p0, h0, h1, p1;
        const bool straight = SegmentHandles(i, p0, h0, h1, p1);
        if (straight && !wave) {
            CurveVertex v;
            v.segment = i;
            v.position = p0;
            v.linear = 1;
            vertices.Append(1, &v);
        } else {
            // Stops before u = 1, as that place is the first sample of the next segment or the
            // closing sample below. Two curved segments at 10 steps give 21 samples, with no
            // doubled sample at the shared point.
            for (int k = 0; k < stepCount; ++k) {
                const float u = static_cast<float>(k) / static_cast<float>(stepCount);
                const float a = 1.0f - u;
                CurveVertex v;
                v.segment = i;
                v.step = k;
                v.position = p0 * (a * a * a) + h0 * (3.0f * a * a * u) + h1 * (3.0f * a * u * u) + p1 * (u * u * u);
                if (!WithinReach(v.position))
                    v.position = HoldReach(v.position.x, v.position.y, v.position.z);
                vertices.Append(1, &v);
            }
        }
        lastP1 = p1;
        lastLinear = straight && !wave ? 1 : 0;
    }
    // Closes the list with the end of the last segment. It carries that segment's linear flag, by
    // which ComputeSampleTangents chooses the end tangent.
    CurveVertex last;
    last.segment = np - 1;
    last.position = lastP1;
    last.linear = lastLinear;
    vertices.Append(1, &last);
    ComputeLengths();
    ComputeSampleTangents();
    if (wave)
        ApplyWave();
}

// Lengths along the curve are summed in double and held at the largest float: a float sum of squares leaves the
// floats for samples some 1.8e19 apart, and an infinite length made the joints' curve parameters NaN.
void CurveIKChain::ComputeLengths()
{
    const int np = pointTMs.Count();
    curveLength = 0.0f;
    pointLengths.SetCount(np);
    for (int i = 0; i < np; ++i)
        pointLengths[i] = 0.0f;
    const int n = vertices.Count();
    if (n > 0)
        vertices[0].length = 0.0f;
    double total = 0.0;
    for (int k = 1; k < n; ++k) {
        const Point3& a = vertices[k].position;
        const Point3& b = vertices[k - 1].position;
        const double dx = static_cast<double>(a.x) - b.x, dy = static_cast<double>(a.y) - b.y,
                     dz = static_cast<double>(a.z) - b.z;
        const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d == d)  // a NaN sample adds nothing
            total += d;
        curveLength = static_cast<float>(std::min(total, static_cast<double>(std::numeric_limits<float>::max())));
        vertices[k].length = curveLength;
        // Step 0 marks a sample lying on a point, so its length is also the point's length.
        // FindSampleAtFraction needs these for joints that do not slide.
        if (vertices[k].step == 0 && vertices[k].segment >= 0 && vertices[k].segment < np)
            pointLengths[vertices[k].segment] = curveLength;
    }
}

void CurveIKChain::ComputeSampleTangents()
{
    const int n = vertices.Count();
    if (n < 2)
        return;
    auto p = [&](int k) { return vertices[k].position; };
    // Tangents are measured per sample step. A curved start uses a one-sided difference over three
    // samples: for positions 0, 1, 4 it gives 0 + 2 - 2 = 0, the true slope of a parabola there,
    // where the chord would give 1.
    Point3 first = vertices[0].linear || n < 3 ? p(1) - p(0) : p(0) * -1.5f + p(1) * 2.0f - p(2) * 0.5f;
    vertices[0].inTangent = vertices[0].outTangent = first;
    for (int k = 1; k < n - 1; ++k) {
        // A sample's linear flag describes the segment after it, and the flag of the sample before
        // describes the other side. If either side is straight, the in and out tangents are kept
        // apart so that a bend at the point stays sharp.
        if (!vertices[k].linear && !vertices[k - 1].linear) {
            vertices[k].inTangent = vertices[k].outTangent = (p(k + 1) - p(k - 1)) * 0.5f;
        } else {
            vertices[k].inTangent = p(k) - p(k - 1);
            vertices[k].outTangent = p(k + 1) - p(k);
        }
    }
    // The mirror of the start: positions 0, 1, 4 give 6 - 2 + 0 = 4.
    const Point3 last = vertices[n - 1].linear || n < 3 ? p(n - 1) - p(n - 2)
                                                         : p(n - 1) * 1.5f - p(n - 2) * 2.0f + p(n - 3) * 0.5f;
    vertices[n - 1].inTangent = vertices[n - 1].outTangent = last;
}

float CurveIKChain::GetPointTwist(int i)
{
    const int n = KeptCount(ci_points_twist);
    if (n <= 0)
        return 0.0f;
    if (closedLoop)
        i = ModPositive(i, n);
    else if (i < 0 || i >= n)
        return 0.0f;
    float v = 0.0f;
    ReadTabEntry(reads.pointsTwist, i, evalTime, v, cacheValidity);
    return v;
}

void CurveIKChain::BuildTwistTable(Tab<float>& out)
{
    const int np = pointTMs.Count();
    out.SetCount(np);
    for (int i = 0; i < np; ++i)
        out[i] = GetPointTwist(i);
    // The sum runs in place, so out[i - 1] already holds the total so far: 10, 20, 5 become 10,
    // 30, 35. On a closed chain the repeated first point adds its own twist again and ends at 45,
    // not back at 10.
    if (KeepReads() && reads.additiveTwist.Value(pblock, 0, 0) && np >= 2)
        for (int i = 1; i < np; ++i) {
            const float sum = out[i] + out[i - 1];
            out[i] = std::isfinite(sum) ? sum : HoldAngle(double(out[i]) + out[i - 1]);
        }
}

float CurveIKChain::InterpolatePointValue(const Tab<float>& values, int seg, float w)
{
    const int np = values.Count();
    if (seg < 0 || seg >= np)
        return 0.0f;
    // The last point has no successor to blend with. The closing sample arrives here with seg = np
    // - 1, so this test must come before values[seg + 1] is read.
    if (seg == np - 1)
        return values[seg];
    // The difference of two large values can overflow although the blend itself would fit, which
    // is why the result is tested and made again in double.
    const float v = values[seg] + (values[seg + 1] - values[seg]) * w;
    if (std::isfinite(v))
        return v;
    return FiniteFloatOf(double(values[seg]) + (double(values[seg + 1]) - values[seg]) * w);
}

// A zero wave length has no wave (the phase along the curve is undefined), like a zero amplitude.
void CurveIKChain::ApplyWave()
{
    Interval& iv = cacheValidity;
    float A = 0.0f, lambda = 100.0f, theta = 0.0f, phi = 0.0f;
    KeepReads();
    reads.waveAmplitude.Get(pblock, evalTime, A, iv);
    if (A == 0.0f)
        return;
    reads.waveLength.Get(pblock, evalTime, lambda, iv);
    reads.waveOrientation.Get(pblock, evalTime, theta, iv);
    reads.wavePhase.Get(pblock, evalTime, phi, iv);
    if (lambda == 0.0f || !std::isfinite(lambda))
        return;
    const int np = pointTMs.Count();
    Tab<float> twist;
    BuildTwistTable(twist);
    Tab<float> amp;
    amp.SetCount(np);
    const int na = KeptCount(ci_points_wave_amplitude);
    for (int i = 0; i < np; ++i) {
        int idx = i;
        if (closedLoop && na > 0)
            idx = ModPositive(i, na);
        // A point without an entry in the amplitude table has amplitude 0, so the wave dies out
        // towards it.
        float a = 0.0f;
        if (idx >= 0 && idx < na)
            ReadTabEntry(reads.pointsWaveAmplitude, idx, evalTime, a, iv);
        amp[i] = a;
    }
    const bool pointsRotation = reads.usePointsRotation.Value(pblock, 0, 0) != 0;
    // Carried from sample to sample. Without point rotations each frame is the previous one turned
    // to the new tangent, so the samples must be visited in order; restarting from the identity
    // could make the wave's direction jump.
    Matrix3 R;
    for (int k = 0; k < vertices.Count(); ++k) {
        int seg = 0;
        const float w = SampleToSegmentParam(k, 0.0f, seg);
        const float tw = InterpolatePointValue(twist, seg, w);
        const float am = InterpolatePointValue(amp, seg, w);
        if (pointsRotation)
            R = QuatToTM(PointRotationAt(seg, w));
        Matrix3 R0 = R;
        R0.Orthogonalize();
        R0.NoTrans();
        // The tangent is first brought into the space of R0, so the new turn is made relative to
        // the current frame and then combined with it.
        R = QuatToTM(QuatFromDirection(vertices[k].outTangent * Inverse(R0)) * OrthoMatrixToQuat(R0));
        Matrix3 M = R;
        const float turn = theta + tw;
        M.PreRotateX(std::isfinite(turn) ? turn : HoldAngle(double(theta) + tw));
        // The phase is counted in turns. With phi 0, wave length 100 and a sample at length 25,
        // the sine is taken of minus a quarter turn, so h is -A * am. The lengths are those of the
        // still curve, which is why they are not renewed inside this loop.
        float h = std::sin(kVeltrikTwoPi * (phi - vertices[k].length / lambda)) * A * am;
        // Written as a negated comparison so that a NaN height is caught too.
        if (!(std::fabs(h) <= kMaxReach)) {
            // Far settings: the phase and the height made in double, the height held to the reach.
            const double phase = std::remainder(double(phi) - double(vertices[k].length) / lambda, 1.0);
            h = HoldReach(0.0, 0.0, std::sin(kFullTurn * phase) * A * am).z;
        }
        vertices[k].position += Point3(0.0f, 0.0f, h) * M;
        if (!WithinReach(vertices[k].position))
            vertices[k].position = HoldReach(vertices[k].position.x, vertices[k].position.y, vertices[k].position.z);
    }
    // The samples have moved, so both are made again; the joints are then spaced and oriented
    // along the waved curve. Tangents could not be renewed earlier, since the loop reads those of
    // the still curve.
    ComputeLengths();
    ComputeSampleTangents();
}

// Divisions by zero-length samples answer parameter 0 (the sample itself).
float CurveIKChain::FindSampleAtFraction(double u, int& k)
{
    // Answers a sample k and a parameter t meant for PositionAt and SampleToSegmentParam. Between
    // samples t runs from 0 to 1; before the start it is negative, and past the end it counts from
    // the last sample.
    const int n = vertices.Count();
    const float L = curveLength;
    k = 0;
    if (n < 2)
        return 0.0f;
    if (u <= 0.0) {
        // The overshoot is turned into steps of the first sample. With L = 10, d = 2 and u = -0.1,
        // t is -0.5: half a step back, a length of 1.
        const float d = vertices[1].length;
        return d > 0.0f ? FiniteFloatOf(double(L / d) * u) : 0.0f;
    }
    if (u >= 1.0) {
        k = n - 1;
        // Past the end the unit is the last step: L = 10, d = 2 and u = 1.2 give t of about 1, one
        // such step beyond the end.
        const float d = vertices[n - 1].length - vertices[n - 2].length;
        // (u - 1 as a float, as ordinary fractions always gave it.)
        const double past = std::fabs(u) <= 1e30 ? double(static_cast<float>(u) - 1.0f) : u - 1.0;
        return d > 0.0f ? FiniteFloatOf(double(L / d) * past) : 0.0f;
    }
    float s = static_cast<float>(u) * L;
    // Below 1 the target length is blended with one spaced evenly by points. For point lengths 0,
    // 2, 10 and u = 0.5, x is 1 and sp is 2, while the arc length asks for 5. A slideAmount of 0
    // gives 2, and 0.5 gives 3.5.
    if (slideAmount < 1.0f) {
        const int np = pointLengths.Count();
        const float x = static_cast<float>(np - 1) * u;
        const float f = std::floor(x);
        const int i = static_cast<int>(f);
        float a = 0.0f, b = 0.0f;
        if (i >= 0 && i < np) {
            a = pointLengths[i];
            b = i + 1 < np ? pointLengths[i + 1] : a;
        }
        const float sp = a + (b - a) * (x - f);
        s = sp + (s - sp) * slideAmount;
    }
    for (int j = 1; j < n; ++j)
        if (vertices[j].length > s) {
            k = j - 1;
            const float d = vertices[j].length - vertices[j - 1].length;
            if (!(d > 0.0f))
                return 0.0f;
            const float t = (s - vertices[j - 1].length) / d;
            return std::isfinite(t) ? t : FiniteFloatOf((double(s) - vertices[j - 1].length) / d);
        }
    k = 0;
    return static_cast<float>(u);
}

Point3 CurveIKChain::PositionAt(int k, float t)
{
    const int n = vertices.Count();
    if (k < 0 || k >= n)
        return Point3();
    const CurveVertex& v = vertices[k];
    // Between samples the position is interpolated, straight or by the Hermite curve. A negative
    // t, or the last sample, continues in a straight line along the out tangent, which is how
    // joints run off the ends of the curve.
    if (t >= 0.0f && k < n - 1) {
        const Point3& p0 = v.position;
        const Point3& p1 = vertices[k + 1].position;
        const Point3 p = v.linear ? p0 + (p1 - p0) * t : HermitePoint(p0, p1, v.outTangent, vertices[k + 1].inTangent, t);
        return WithinReach(p) ? p : HoldReach(p.x, p.y, p.z);
    }
    const Point3 p = v.position + v.outTangent * t;
    if (WithinReach(p))
        return p;
    // Far before the start or past the end: made in double, held to the reach.
    return HoldReach(double(v.position.x) + double(v.outTangent.x) * t, double(v.position.y) + double(v.outTangent.y) * t,
                     double(v.position.z) + double(v.outTangent.z) * t);
}

float CurveIKChain::SampleToSegmentParam(int k, float t, int& seg)
{
    const int n = vertices.Count();
    seg = 0;
    if (k < 0 || k >= n)
        return 0.0f;
    seg = vertices[k].segment;
    float w = 1.0f;
    if (k < n - 1) {
        // Turns a sample parameter into the weight between points seg and seg + 1. Step 3 with t =
        // 0.5 of 10 steps gives 0.35; a linear sample spans the whole segment, so t is the weight
        // already. Clamping gives joints beyond the ends the values of the end points.
        w = vertices[k].linear ? t : (static_cast<float>(vertices[k].step) + t) / static_cast<float>(stepCount);
        if (w < 0.0f)
            w = 0.0f;
    }
    return w > 1.0f ? 1.0f : w;
}

static_assert(sizeof(Matrix3) == 12 * sizeof(float) + sizeof(DWORD), "a matrix compared by its bytes has no padding");

const CurveIKChain::PointRotation& CurveIKChain::PointRotationOf(int i)
{
    // The store only grows and outlives a solve, so points that did not move keep their converted
    // rotation. The caller must pass an index within pointTMs.
    if (pointRotations.size() < static_cast<size_t>(pointTMs.Count()))
        pointRotations.resize(static_cast<size_t>(pointTMs.Count()));
    PointRotation& p = pointRotations[static_cast<size_t>(i)];
    const Matrix3& tm = pointTMs[i];
    // The conversion is a function of the matrix alone (its rows and identity flags): the same bytes, the same
    // rotation.
    if (!p.made || std::memcmp(&p.tm, &tm, sizeof(Matrix3)) != 0) {
        p.tm = tm;
        p.raw = OrthoMatrixToQuat(tm);
        p.unit = p.raw;
        p.unit.Normalize();
        p.made = true;
    }
    return p;
}

Quat CurveIKChain::PointRotationAt(int s, float w)
{
    const int np = pointTMs.Count();
    if (s >= 0 && s < np - 1) {
        // Copied, not held by reference, because the next call may write to the store or resize
        // it.
        const Quat q0 = PointRotationOf(s).unit;
        const Quat q1 = PointRotationOf(s + 1).unit;
        Quat r = SlerpClosest(q0, q1, w);
        r.Normalize();
        return r;
    }
    if (np < 1)
        return Quat();
    // Reached for the closing sample, whose segment is np - 1. This branch answers the rotation as
    // converted, without the normalizing done for the blend above.
    return PointRotationOf(np - 1).raw;
}

bool CurveIKChain::ResetPointTangents(int i)
{
    if (!pblock || i < 0 || i >= NumPoints())
        return false;
    const TimeValue tc = Now();
    // Must come first: the neighbours below are read from pointTMs and closedLoop, which Update
    // brings to the current time.
    Update(tc);
    Point3 P;
    if (!GetPointPos(i, P))
        return false;
    Point3 prev, next, prev2, next2;
    const bool hasPrev = GetPointPos(i - 1, prev);
    const bool hasNext = GetPointPos(i + 1, next);
    const bool hasPrev2 = GetPointPos(i - 2, prev2);
    const bool hasNext2 = GetPointPos(i + 2, next2);
    const Point3 unitX(1.0f, 0.0f, 0.0f);
    Point3 out, in;
    // Other types than Bezier corner get handles that belong together. Between two neighbours both
    // come from the Catmull-Rom rule, at an open end one is the mirror of the other, and a lone
    // point gets one unit along X to each side.
    if (GetPointType(i) != kBezierCorner) {
        if (hasPrev && hasNext) {
            out = CatmullRomTangent(prev, P, next);
            in = CatmullRomTangent(next, P, prev);
        } else if (hasNext) {
            out = CornerOut(hasNext2, P, next, next2);
            in = P * 2.0f - out;
        } else if (hasPrev) {
            in = CornerOut(hasPrev2, P, prev, prev2);
            out = P * 2.0f - in;
        } else {
            out = P + unitX;
            in = P - unitX;
        }
    } else {
        // The two sides of a Bezier corner are made independently, each aimed at its own
        // neighbour, so the handles need not line up. A side without a neighbour takes one unit
        // along X.
        out = hasNext ? CornerOut(hasNext2, P, next, next2) : P + unitX;
        in = hasPrev ? CornerOut(hasPrev2, P, prev, prev2) : P - unitX;
    }
    Matrix3 M;
    GetPointTM(i, M);
    const Matrix3 inv = Inverse(M);
    SyncPointTabs();
    pblock->SetValue(ci_inner_out_tangents, tc, out * inv, i);
    pblock->SetValue(ci_inner_in_tangents, tc, in * inv, i);
    // Without this, Update could find the same time and return early with the curve of the old
    // tangents.
    cacheDirty = 1;
    return true;
}
