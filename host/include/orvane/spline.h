// Splines of the host: knots (SplineKnot), cubic Bezier splines (Spline3D), shapes made of several splines
// (BezierShape) and the base of procedural spline objects (SimpleSpline).
//
// Knots. A knot has a point, an in-vector and an out-vector (absolute positions, not offsets), a knot type
// (KTYPE_*) and the type of the segment that leaves it (LTYPE_*). Segment i runs from knot i to knot i + 1 (to
// knot 0 for the closing segment of a closed spline).
//
// Curve. A curve segment is the cubic Bezier of (knot i, out-vector i, in-vector i + 1, knot i + 1), except that a
// corner knot is sharp: the curve meets it as if both its handles lay on the knot, whatever its vectors hold. A line
// segment is the straight line from knot i to knot i + 1 whatever its handles say.
//
// ComputeBezPoints puts the handles of the knots whose type asks for it:
// - KTYPE_CORNER: both handles on the knot;
// - KTYPE_AUTO: smooth through the neighbours. The tangent direction is that of (next point - previous point); the
//   in-vector lies a third of the distance to the previous point back along it, the out-vector a third of the
//   distance to the next point forward. At the ends of an open spline the handle points a third of the way
//   toward the only neighbour and the unused handle mirrors it. Without a usable direction (coincident
//   neighbours, a lone knot) both handles lie on the knot;
// - KTYPE_BEZIER and KTYPE_BEZIER_CORNER: the handles stay as they are.
//
// Drawing. A BezierShape is drawn as one polyline per spline: every segment is cut into steps + 1 pieces
// (steps clamped to 0..1000); steps -1 subdivides each segment adaptively until it is flat (at most 100 pieces).
// With optimize, straight segments (line segments, and curve segments whose handles lie on their chord) get no
// intermediate points. The polylines are cached until InvalidateGeomCache or a change made through BezierShape.
#pragma once

#include <orvane/bitarray.h>
#include <orvane/box3.h>
#include <orvane/math.h>
#include <orvane/object.h>

#include <memory>
#include <vector>

class IParamBlock;

// ---------------------------------------------------------------- knot, segment and parameter types
inline constexpr int KTYPE_AUTO = 0;
inline constexpr int KTYPE_CORNER = 1;
inline constexpr int KTYPE_BEZIER = 2;
inline constexpr int KTYPE_BEZIER_CORNER = 3;

inline constexpr int LTYPE_CURVE = 0;
inline constexpr int LTYPE_LINE = 1;

// How a parameter along a segment or a spline is read: uniform (by segment, then the Bezier parameter) or by arc
// length.
inline constexpr int PARM_UNIFORM = 0;
inline constexpr int PARM_ARCLENGTH = 1;

// ---------------------------------------------------------------- SplineKnot
class SplineKnot {
public:
    SplineKnot() = default;
    SplineKnot(int k, int l, const Point3& p, const Point3& in, const Point3& out)
        : ktype(k), ltype(l), point(p), inVec(in), outVec(out)
    {
    }

    int Ktype() const { return ktype; }
    void SetKtype(int t) { ktype = t; }
    int Ltype() const { return ltype; }
    void SetLtype(int t) { ltype = t; }
    Point3 Knot() const { return point; }
    void SetKnot(const Point3& p) { point = p; }
    Point3 InVec() const { return inVec; }
    void SetInVec(const Point3& p) { inVec = p; }
    Point3 OutVec() const { return outVec; }
    void SetOutVec(const Point3& p) { outVec = p; }

    bool operator==(const SplineKnot& k) const = default;

private:
    int ktype = KTYPE_CORNER;
    int ltype = LTYPE_CURVE;
    Point3 point, inVec, outVec;
};

// ---------------------------------------------------------------- Spline3D
class Spline3D {
public:
    // itype: the knot type new knots are meant to have; dtype: how the spline is drawn; ptype: its
    // parameterisation. They are kept for the owner; the knots carry their own types.
    explicit Spline3D(int itype = KTYPE_CORNER, int dtype = KTYPE_BEZIER, int ptype = PARM_UNIFORM)
        : iType(itype), dType(dtype), pType(ptype)
    {
    }

    int IType() const { return iType; }
    int DType() const { return dType; }
    int PType() const { return pType; }

    // Removes every knot and opens the spline.
    void NewSpline();

    // -------- knots
    // Inserts the knot before index where (-1 or any index past the end: appends). Returns its index.
    int AddKnot(const SplineKnot& k, int where = -1);
    // FALSE for an index out of range.
    BOOL DeleteKnot(int i);
    int KnotCount() const { return static_cast<int>(knots.size()); }
    int NumKnots() const { return KnotCount(); }
    // Segments: the knot count for a closed spline, one less for an open one (never below 0).
    int Segments() const;

    // Knot accessors. Reading an index out of range answers a zero point / a default knot / -1 for types;
    // writing one does nothing.
    SplineKnot GetKnot(int i) const;
    void SetKnot(int i, const SplineKnot& k);
    Point3 GetKnotPoint(int i) const;
    void SetKnotPoint(int i, const Point3& p);
    Point3 GetInVec(int i) const;
    void SetInVec(int i, const Point3& p);
    Point3 GetOutVec(int i) const;
    void SetOutVec(int i, const Point3& p);
    // The handles relative to the knot.
    Point3 GetRelInVec(int i) const { return GetInVec(i) - GetKnotPoint(i); }
    Point3 GetRelOutVec(int i) const { return GetOutVec(i) - GetKnotPoint(i); }
    int GetKnotType(int i) const;
    void SetKnotType(int i, int t);
    int GetLineType(int i) const;
    void SetLineType(int i, int t);

    // -------- open and closed
    int Closed() const { return closed ? 1 : 0; }
    void SetClosed(int flag = 1) { closed = flag != 0; }
    void SetOpen() { closed = false; }

    // Puts the handles of corner and auto knots (see the head of this file).
    void ComputeBezPoints();

    // -------- evaluation
    // The point at parameter t (clamped to 0..1) of a segment; PARM_ARCLENGTH reads t as the fraction of the
    // segment's length. A segment out of range answers the zero point.
    Point3 InterpBezier3D(int segment, float t, int ptype = PARM_UNIFORM) const;
    // The derivative with respect to t at that point (not normalized); zero out of range.
    Point3 TangentBezier3D(int segment, float t, int ptype = PARM_UNIFORM) const;
    // The point at u (clamped to 0..1) along the whole spline: PARM_UNIFORM gives every segment an equal share of
    // u, PARM_ARCLENGTH reads u as the fraction of the spline's length. A spline without segments answers its
    // only knot, or the zero point.
    Point3 InterpCurve3D(float u, int ptype = PARM_UNIFORM) const;
    Point3 TangentCurve3D(float u, int ptype = PARM_UNIFORM) const;

    // Lengths (numerical integration, relative error well below 1e-5 for ordinary segments).
    float SegmentLength(int segment) const;
    float SplineLength() const;

    // Moves every point and handle by tm.
    void Transform(const Matrix3& tm);
    // The box of the curve itself (not of its handles), carried by tm when given; empty without knots.
    Box3 GetBBox(const Matrix3* tm = nullptr) const;
    // The curve as points: each segment cut as the head of this file says (steps -1: adaptive). The first point is
    // knot 0; a closed spline does not repeat it at the end.
    void Polyline(int steps, BOOL optimize, std::vector<Point3>& out) const;

    // True when every point and handle is finite.
    bool IsFinite() const;

    bool operator==(const Spline3D& s) const { return closed == s.closed && knots == s.knots; }

private:
    // The control points of a segment (a line segment gets its handles at the thirds of its chord).
    void SegmentPoints(int segment, Point3& p0, Point3& p1, Point3& p2, Point3& p3) const;
    // The Bezier parameter at which the arc length of the segment reaches the fraction f.
    float ArcLengthToParam(int segment, float f) const;

    std::vector<SplineKnot> knots;
    bool closed = false;
    int iType, dType, pType;
};

// ---------------------------------------------------------------- BezierShape
class BezierShape {
public:
    // One polyline of the drawn shape.
    struct Line {
        std::vector<Point3> points;
        bool closed = false;
    };

    BezierShape() = default;
    BezierShape(const BezierShape& s);
    BezierShape& operator=(const BezierShape& s);
    BezierShape(BezierShape&&) noexcept = default;
    BezierShape& operator=(BezierShape&&) noexcept = default;
    ~BezierShape() = default;

    // Interpolation of the drawn lines: steps per segment (-1: adaptive) and the optimize switch.
    int steps = 6;
    BOOL optimize = FALSE;

    // Selections, kept in step with the splines by UpdateSels: per spline one bit per knot handle
    // (3 bits a knot: in-vector, knot, out-vector) and one bit per segment; one bit per spline.
    std::vector<BitArray> vertSel;
    std::vector<BitArray> segSel;
    BitArray polySel;

    // Removes every spline and the selections; steps and optimize stay.
    void NewShape();
    // A new empty spline appended to the shape; the pointer stays valid until the spline is deleted or the shape
    // emptied.
    Spline3D* NewSpline(int itype = KTYPE_CORNER, int dtype = KTYPE_BEZIER, int ptype = PARM_UNIFORM);
    // Appends a copy of s.
    Spline3D* AddSpline(const Spline3D& s);
    // FALSE for an index out of range.
    BOOL DeleteSpline(int i);
    int SplineCount() const { return static_cast<int>(splines.size()); }
    // Null for an index out of range.
    Spline3D* GetSpline(int i);
    const Spline3D* GetSpline(int i) const;
    // Knots and segments of all splines.
    int GetNumVerts() const;
    int GetNumSegs() const;

    // Resizes the selections to the splines (bits that still have a place keep their value).
    void UpdateSels();
    // Drops the cached polylines (call after editing splines through GetSpline).
    void InvalidateGeomCache();
    // Moves every spline by tm.
    void Transform(const Matrix3& tm);

    // The shape as deformable points: three a knot (its in-vector, the knot, its out-vector), spline after spline,
    // numbered as the selection bits of vertSel. An index out of range reads as the zero point and is ignored on
    // write; SetPoint drops the cached lines.
    int NumPoints() const;
    Point3 GetPoint(int i) const;
    void SetPoint(int i, const Point3& p);
    // The box of all curves, carried by tm when given; empty for a shape without knots.
    Box3 GetBoundingBox(const Matrix3* tm = nullptr) const;
    // Stores GetBoundingBox() in bdgBox.
    void BuildBoundingBox() { bdgBox = GetBoundingBox(); }
    Box3 bdgBox;

    // The drawn lines (cached): one polyline per spline that has knots.
    const std::vector<Line>& Polylines() const;

    // True when every spline is finite.
    bool IsFinite() const;

private:
    std::vector<std::unique_ptr<Spline3D>> splines;
    mutable std::vector<Line> lines;
    mutable bool linesValid = false;
    mutable int linesSteps = 0;
    mutable BOOL linesOptimize = FALSE;
};

// ---------------------------------------------------------------- SimpleSpline
// Parameters of the interpolation block (a legacy IParamBlock on reference 0, not animatable).
inline constexpr int IPB_STEPS = 0;     // int, default 6
inline constexpr int IPB_OPTIMIZE = 1;  // BOOL, default TRUE
inline constexpr int IPB_ADAPTIVE = 2;  // BOOL, default FALSE

// The base of spline objects that build their shape from parameters. A subclass implements BuildShape; the base
// keeps the built shape and its validity, rebuilds it when asked for a time outside that validity, and draws,
// hit-tests, snaps and bounds it.
//
// Validity: `ivalid` is the span over which `shape` holds; BuildShape sets it (typically FOREVER, narrowed by the
// parameters it reads). The base empties it when the interpolation block changes; a subclass empties it when its
// own parameters change (ivalid = NEVER).
//
// References: 0 is the interpolation block. Subclasses with references of their own answer those and pass the
// others here. Sub-animatable 0 is the block, named "Interpolation".
//
// Scene files: Save writes one chunk of the base (the shape switches); a subclass writes its own chunks after it.
// Load reads that one chunk and leaves the following ones to the subclass. A file whose first chunk is not the
// base's is refused (IO_ERROR).
class SimpleSpline : public ShapeObject {
public:
    SimpleSpline() = default;
    ~SimpleSpline() override = default;

    IParamBlock* ipblock = nullptr;
    BezierShape shape;
    Interval ivalid = NEVER;

    // Builds the shape for time t into ashape; sets ivalid.
    virtual void BuildShape(TimeValue t, BezierShape& ashape) = 0;
    // Whether the object draws at t.
    virtual BOOL ValidForDisplay(TimeValue t) { return TRUE; }

    // Makes the interpolation block (steps 6, optimize on, adaptive off) when there is none.
    void ReadyInterpParameterBlock();
    // Drops the interpolation block.
    void UnReadyInterpParameterBlock();
    // Gives `to` a clone of the interpolation block (through remap), the shape switches and a copy of the
    // shape; its validity stays empty.
    void SimpleSplineClone(SimpleSpline* to, RemapDir& remap);

    // Rebuilds the shape when ivalid does not contain t; then applies the interpolation values at t (narrowing
    // ivalid) to the shape's steps and optimize switch.
    void UpdateShape(TimeValue t);
    // The interpolation values at t (the defaults without a block), narrowing valid when given.
    int GetInterpSteps(TimeValue t, Interval* valid = nullptr);
    BOOL GetInterpOptimize(TimeValue t, Interval* valid = nullptr);
    BOOL GetInterpAdaptive(TimeValue t, Interval* valid = nullptr);

    // -------- references
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override;
    void SetReference(int i, RefTargetHandle rtarg) override;
    int ReferenceSlotIndex(const RefTargetHandle* slot) override;
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override;
    WStr SubAnimName(int i) override;
    int SubNumToRefNum(int subNum) override { return subNum == 0 ? 0 : -1; }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message, BOOL propagate) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    // -------- viewports
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    using BaseObject::HitTest;
    // Offers the knots (vertex priority) to the snap search.
    void Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    using BaseObject::GetWorldBoundBox;

    // -------- object
    ObjectState Eval(TimeValue t) override;
    Interval ObjectValidity(TimeValue t) override;
    void InvalidateGeomCache() override { shape.InvalidateGeomCache(); }

    // -------- points
    // The built shape's knots and handles are the object's points (BezierShape::GetPoint), so modifiers that
    // move points (deformers, the display modifiers of controls) act on spline objects. The pipeline works on a
    // copy (MakeShallowCopy): a clone holding the shape as built, which keeps the points it is given instead of
    // rebuilding them from its parameters (its validity stays that of the built shape).
    int IsDeformable() override { return TRUE; }
    int NumPoints() override;
    Point3 GetPoint(int i) override;
    void SetPoint(int i, const Point3& p) override;
    void PointsWereChanged() override { shape.InvalidateGeomCache(); }
    Object* MakeShallowCopy(ChannelMask channels) override;

private:
    // Set on pipeline copies: UpdateShape keeps the shape as it stands.
    bool keepShape = false;
};
