// Shapes of several Bezier splines: the spline list, selections, transform, bounds and the cached drawn lines.
#include <orvane/spline.h>

#include <algorithm>

// Holds a shape as a list of heap-allocated splines that it owns, and turns them on demand into
// line strips that are kept until something changes. Edits made through the shape, such as
// SetPoint, Transform or DeleteSpline, drop the kept lines, and Polylines builds them again at its
// next call. Code that edits a spline through a pointer from GetSpline, NewSpline or AddSpline
// must call InvalidateGeomCache itself. Selections sit beside the splines by index, and UpdateSels
// fits their sizes after splines or knots were added. Copying clones each spline, so two shapes
// share none.
BezierShape::BezierShape(const BezierShape& s)
    : steps(s.steps), optimize(s.optimize), vertSel(s.vertSel), segSel(s.segSel), polySel(s.polySel),
      bdgBox(s.bdgBox)
{
    splines.reserve(s.splines.size());
    for (const auto& sp : s.splines)
        splines.push_back(std::make_unique<Spline3D>(*sp));
}

BezierShape& BezierShape::operator=(const BezierShape& s)
{
    if (this != &s) {
        // The copy is complete before *this is touched, so a failed allocation leaves the old
        // shape as it was. The next line needs the class's move assignment; without one it would
        // call this operator again.
        BezierShape copy(s);
        *this = std::move(copy);
    }
    return *this;
}

void BezierShape::NewShape()
{
    // Steps and optimize stay as they are: only the geometry, selections and bounds are emptied.
    splines.clear();
    vertSel.clear();
    segSel.clear();
    polySel.SetSize(0);
    bdgBox.Init();
    InvalidateGeomCache();
}

Spline3D* BezierShape::NewSpline(int itype, int dtype, int ptype)
{
    // The shape keeps ownership. The spline lives on the heap, so the returned pointer survives
    // growth of the list, but not DeleteSpline or NewShape.
    splines.push_back(std::make_unique<Spline3D>(itype, dtype, ptype));
    InvalidateGeomCache();
    return splines.back().get();
}

Spline3D* BezierShape::AddSpline(const Spline3D& s)
{
    splines.push_back(std::make_unique<Spline3D>(s));
    InvalidateGeomCache();
    return splines.back().get();
}

BOOL BezierShape::DeleteSpline(int i)
{
    if (i < 0 || i >= SplineCount())
        return FALSE;
    splines.erase(splines.begin() + i);
    // The selection lists may be shorter than the spline list, since adding a spline does not grow
    // them; hence the separate range checks.
    if (i < static_cast<int>(vertSel.size()))
        vertSel.erase(vertSel.begin() + i);
    if (i < static_cast<int>(segSel.size()))
        segSel.erase(segSel.begin() + i);
    // Shift the spline bits above i down by one.
    BitArray kept(std::max(0, polySel.GetSize() - 1));
    // Index o advances only for bits that stay: deleting spline 1 from bits 1,0,1 leaves 1,1.
    for (int b = 0, o = 0; b < polySel.GetSize(); ++b)
        if (b != i)
            kept.Set(o++, polySel[b] != 0);
    polySel = kept;
    InvalidateGeomCache();
    return TRUE;
}

Spline3D* BezierShape::GetSpline(int i) { return i >= 0 && i < SplineCount() ? splines[static_cast<size_t>(i)].get() : nullptr; }

const Spline3D* BezierShape::GetSpline(int i) const
{
    return i >= 0 && i < SplineCount() ? splines[static_cast<size_t>(i)].get() : nullptr;
}

int BezierShape::GetNumVerts() const
{
    int n = 0;
    for (const auto& s : splines)
        n += s->KnotCount();
    return n;
}

int BezierShape::GetNumSegs() const
{
    int n = 0;
    for (const auto& s : splines)
        n += s->Segments();
    return n;
}

void BezierShape::UpdateSels()
{
    const int n = SplineCount();
    vertSel.resize(static_cast<size_t>(n));
    segSel.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Three bits per knot, matching the three points per knot that NumPoints counts; a spline
        // of 4 knots gets 12.
        vertSel[static_cast<size_t>(i)].SetSize(splines[static_cast<size_t>(i)]->KnotCount() * 3, 1);
        segSel[static_cast<size_t>(i)].SetSize(splines[static_cast<size_t>(i)]->Segments(), 1);
    }
    polySel.SetSize(n, 1);
}

void BezierShape::InvalidateGeomCache()
{
    linesValid = false;
    lines.clear();
}

void BezierShape::Transform(const Matrix3& tm)
{
    for (auto& s : splines)
        s->Transform(tm);
    InvalidateGeomCache();
}

int BezierShape::NumPoints() const { return 3 * GetNumVerts(); }

namespace {
// The spline and the knot of point i, and which of its three points it is (0 in-vector, 1 knot, 2 out-vector).
template <class Splines>
auto LocatePoint(Splines& splines, int i, int& knot, int& part) -> decltype(splines.front().get())
{
    // The loop below only tests the upper end, so a negative index must be turned away here.
    if (i < 0)
        return nullptr;
    for (auto& s : splines) {
        const int n = 3 * s->KnotCount();
        // With splines of 2 and 3 knots, point 8 passes the first spline's 6 points and becomes 2
        // in the second: knot 0, part 2, its out-vector.
        if (i < n) {
            knot = i / 3;
            part = i % 3;
            return s.get();
        }
        i -= n;
    }
    return nullptr;
}
}  // namespace

Point3 BezierShape::GetPoint(int i) const
{
    int knot = 0, part = 0;
    const Spline3D* s = LocatePoint(splines, i, knot, part);
    if (!s)
        return Point3();
    return part == 0 ? s->GetInVec(knot) : part == 1 ? s->GetKnotPoint(knot) : s->GetOutVec(knot);
}

void BezierShape::SetPoint(int i, const Point3& p)
{
    int knot = 0, part = 0;
    Spline3D* s = LocatePoint(splines, i, knot, part);
    if (!s)
        return;
    if (part == 0)
        s->SetInVec(knot, p);
    else if (part == 1)
        s->SetKnotPoint(knot, p);
    else
        s->SetOutVec(knot, p);
    InvalidateGeomCache();
}

Box3 BezierShape::GetBoundingBox(const Matrix3* tm) const
{
    Box3 box;
    for (const auto& s : splines)
        box += s->GetBBox(tm);
    return box;
}

const std::vector<BezierShape::Line>& BezierShape::Polylines() const
{
    // Steps and optimize are compared by value, so changing either of them rebuilds the lines
    // without a call to InvalidateGeomCache.
    if (linesValid && linesSteps == steps && linesOptimize == optimize)
        return lines;
    lines.clear();
    for (const auto& s : splines) {
        // Splines without knots give no line, so an index into the result need not be the index of
        // the spline.
        if (s->KnotCount() == 0)
            continue;
        Line line;
        s->Polyline(steps, optimize, line.points);
        // A closed spline of one knot is reported open, as there is no second point to close to.
        line.closed = s->Closed() != 0 && s->KnotCount() > 1;
        lines.push_back(std::move(line));
    }
    linesValid = true;
    linesSteps = steps;
    linesOptimize = optimize;
    return lines;
}

bool BezierShape::IsFinite() const
{
    return std::all_of(splines.begin(), splines.end(), [](const auto& s) { return s->IsFinite(); });
}
