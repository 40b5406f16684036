// The control-shape drawing frame: parameters, draw state, dispatch by type, shape matrix, colours, offset lines and
// the shape box. The shapes themselves are built in the shapedraw_*.cpp files, one per family.
#include "helpers/shapedraw.h"

#include "helperdisplay.h"
#include "helpers/shapedraw_internal.h"
#include "maths.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

#include <algorithm>
#include <cmath>

using namespace ShapeBuild;

// ================================================================ shared steps

int ShapeBuild::Steps(const ControlShapeParams& p)
{
    // This bounds the point counts derived from the parameter: 1200 becomes 999 and -5 becomes 0,
    // so a cylinder ring, built from 4 * steps + 4, has between 4 and 4000 points.
    return std::clamp(p.steps, 0, 999);
}

Point3 ShapeBuild::HalfExtents(const ControlShapeParams& p)
{
    // The result is in X, Y, Z order, so width comes before length: width 10, length 20 and height
    // 30 give (5, 10, 15). With uniform set, those three values are ignored.
    if (p.uniform)
        return Point3(p.size, p.size, p.size) * 0.5f;
    return Point3(p.width * 0.5f, p.length * 0.5f, p.height * 0.5f);
}

// The list is taken by value and then moved, so a caller may give its points away with std::move
// or pass a list it still needs and have it copied.
void ShapeBuild::AddLine(ControlShapeGeometry& g, std::vector<Point3> points, bool closed, bool singleCall)
{
    ShapePolyline line;
    line.points = std::move(points);
    line.closed = closed;
    line.singleCall = singleCall;
    g.lines.push_back(std::move(line));
}

void ShapeBuild::AddSegment(ControlShapeGeometry& g, const Point3& a, const Point3& b)
{
    AddLine(g, {a, b}, false);
}

void ShapeBuild::AddScaledTable(ControlShapeGeometry& g, const Point3* table, int count, float size, bool closed)
{
    // Table coordinates count in halves of the size: with size 20 a table value of 1 lands at 10.
    // The points are copied before scaling, so the table itself stays as it is.
    const float s = size * 0.5f;
    std::vector<Point3> points(table, table + count);
    for (Point3& q : points)
        q *= s;
    AddLine(g, std::move(points), closed);
}

void ShapeBuild::AddLabel(ControlShapeGeometry& g, const Point3& at, const wchar_t* text)
{
    g.labels.push_back({at, text});
    // The number of lines so far is the index of the next line to be added. Labels and labelBefore
    // must stay the same length, and because lines are only appended here, the stored indices rise
    // in drawing order, which DrawControlShape relies on.
    g.labelBefore.push_back(static_cast<int>(g.lines.size()));
}

void ShapeBuild::SetAnchors(ControlShapeGeometry& g, std::initializer_list<Point3> anchors)
{
    g.anchors.assign(anchors.begin(), anchors.end());
}

std::vector<Point3> ShapeBuild::Subdivide(const std::vector<Point3>& corners, int k)
{
    std::vector<Point3> out;
    if (corners.size() < 2 || k < 1)
        return out;
    out.reserve((corners.size() - 1) * static_cast<std::size_t>(k));
    // Each segment gives its start and the points between, but not its end, so the last corner is
    // left out: three corners with k = 2 give four points. An outline meant to be closed therefore
    // repeats its first corner at the end of the list without drawing it twice.
    for (std::size_t i = 0; i + 1 < corners.size(); ++i)
        for (int j = 0; j < k; ++j)
            out.push_back(LerpPoint3ByT(static_cast<float>(j) / static_cast<float>(k), corners[i], corners[i + 1]));
    return out;
}

float ShapeBuild::SafeAsin(float x)
{
    // Rounding can push a computed ratio just past 1, where asin would return NaN and spoil every
    // point derived from it.
    return std::asin(std::clamp(x, -1.0f, 1.0f));
}

std::vector<Point3> MakeArcPoints(int n, float r, float a0, float a1)
{
    std::vector<Point3> out;
    if (n < 1)
        return out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // A single point would divide 0 by 0, so it takes f = 0 and lies at a0. With n = 3 from 0
        // to pi the angles are 0, pi / 2 and pi.
        const float f = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f;
        out.push_back(CirclePoint(a0 + f * (a1 - a0)) * r);
    }
    return out;
}

std::vector<Point3> MakeOffsetArcPoints(int n, float r, float a0, float a1, const Point3& offset)
{
    std::vector<Point3> out = MakeArcPoints(n, r, a0, a1);
    for (Point3& q : out)
        q += offset;
    return out;
}

std::vector<Point3> TaperedPolylinePoints(const Point3* p, int n, int k, const Point3& scale, float amount, int axis)
{
    std::vector<Point3> out;
    if (!p || n < 1 || k < 1)
        return out;
    out.reserve(static_cast<std::size_t>(k) * static_cast<std::size_t>(n - 1) + 1);
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j < k; ++j)
            out.push_back(LerpPoint3ByT(static_cast<float>(j) / static_cast<float>(k), p[i], p[i + 1]));
    // The loop stops short of each segment's end, so the final point is added by itself. Five
    // corners with k = 7 give 4 * 7 + 1 = 29 points.
    out.push_back(p[n - 1]);

    const float a = amount * 0.5f;
    for (Point3& q : out) {
        if (axis >= 0 && axis <= 2) {
            // The coordinate is expected in unit space, -0.5 to 0.5, where the sine runs from -1
            // to 1. With amount 1, a is 0.5 and f is 1 at the upper end, 0.5 in the middle and 0
            // at the lower end; amount -1 swaps the ends.
            const float f = std::sin(q[axis] * kPi) * a + 1.0f - std::fabs(a);
            for (int c = 0; c < 3; ++c)
                if (c != axis)
                    q[c] *= f;
        }
        // Scaling has to follow the taper, because the sine above reads the unscaled coordinate.
        // An axis outside 0 to 2 skips the taper and leaves just this scaling.
        q = Point3(q.x * scale.x, q.y * scale.y, q.z * scale.z);
    }
    return out;
}

// ================================================================ parameters and state

bool ReadControlShapeParams(IParamBlock2* pblock, TimeValue t, ControlShapeParams& out)
{
    if (!pblock)
        return false;
    namespace id = ControlShapeParamId;
    // The values are gathered in a local copy and assigned in one go at the end, so the early
    // return leaves the caller's struct as it was.
    ControlShapeParams p;
    p.type = pblock->GetInt(id::type, 0);
    p.gizmo = pblock->GetMatrix3(id::gizmo, 0);
    p.uniform = pblock->GetInt(id::uniform, 0) != 0;
    p.size = pblock->GetFloat(id::size, t);
    p.length = pblock->GetFloat(id::length, t);
    p.width = pblock->GetFloat(id::width, t);
    p.height = pblock->GetFloat(id::height, t);
    p.axis = pblock->GetInt(id::axis, 0);
    p.thickness = pblock->GetFloat(id::thickness, t);
    // This samples the same parameter as the line above but at time 0, so the two values differ
    // once the thickness is animated.
    p.donutThickness = pblock->GetFloat(id::thickness, 0);
    p.corner = pblock->GetFloat(id::corner, t);
    p.steps = pblock->GetInt(id::steps, 0);
    p.warpAmount = pblock->GetFloat(id::warp_amount, t);
    p.warpAxis = pblock->GetInt(id::warp_axis, 0);
    p.offsetLine = pblock->GetInt(id::offset_line, 0) != 0;
    p.faceCamera = pblock->GetInt(id::face_camera, 0) != 0;
    p.constantScreenSize = pblock->GetInt(id::constant_screen_size, 0) != 0;
    p.drawOnTop = pblock->GetInt(id::draw_on_top, 0) != 0;
    out = p;
    return true;
}

ControlShapeDrawState GetControlShapeDrawState(TimeValue t, INode* node)
{
    ControlShapeDrawState s;
    // The host's level is read before the node is checked, so a null node still gets it, with
    // defaults for everything else.
    if (Interface* ip = GetCOREInterface())
        s.hostSubObjectLevel = ip->GetSubObjectLevel();
    if (!node)
        return s;
    s.objectTM = node->GetObjectTM(t);
    s.wireColor = Color(static_cast<COLORREF>(node->GetWireColor()));
    s.selected = node->Selected() != 0;
    s.frozen = node->IsFrozen() != 0;
    s.dependent = node->Dependent() != 0;
    if (Control* ctrl = node->GetTMController()) {
        // The chain's per-joint control scales the shape by its display weight; until the chains answer it, the
        // weight is 1 and no blend is known, as for a node without a chain.
        if (ctrl->ClassID() == kIKFKControlClassID)
            s.drivenByIKFKControl = true;
    }
    return s;
}

// ================================================================ geometry

ControlShapeGeometry BuildControlShapeGeometry(const ControlShapeParams& p, bool chainFound, float blend)
{
    ControlShapeGeometry g;
    // An int that matches no enumerator falls through the switch without a case, which leaves the
    // geometry empty rather than failing.
    switch (static_cast<ControlShapeType>(p.type)) {
    case ControlShapeType::None: break;
    case ControlShapeType::Cross: BuildCross(p, g); break;
    case ControlShapeType::CrossDiagonal: BuildCrossDiagonal(p, g); break;
    case ControlShapeType::CrossAsterisk: BuildCrossAsterisk(p, g); break;
    case ControlShapeType::AxisTripod: BuildAxisTripod(p, g); break;
    case ControlShapeType::Circle: BuildCircle(p, g); break;
    case ControlShapeType::CircleHalf: BuildCircleHalf(p, g); break;
    case ControlShapeType::CirclePointy: BuildCirclePointy(p, g); break;
    case ControlShapeType::Donut: BuildDonut(p, g); break;
    case ControlShapeType::Sphere: BuildSphere(p, g); break;
    case ControlShapeType::SphereHalf: BuildSphereHalf(p, g); break;
    case ControlShapeType::Rectangle: BuildRectangle(p, g); break;
    case ControlShapeType::Box: BuildBox(p, g); break;
    case ControlShapeType::Triangle: BuildTriangle(p, g); break;
    case ControlShapeType::Cone: BuildCone(p, g); break;
    case ControlShapeType::Cylinder: BuildCylinder(p, g); break;
    case ControlShapeType::Arrow: BuildArrow(p, g); break;
    case ControlShapeType::ArrowDouble: BuildArrowDouble(p, g); break;
    case ControlShapeType::ArrowCircle: BuildArrowCircle(p, g); break;
    case ControlShapeType::ArrowCylinder: BuildArrowCylinder(p, g); break;
    case ControlShapeType::ArrowCross: BuildArrowCross(p, g); break;
    case ControlShapeType::ArrowMixed: BuildArrowMixed(p, g); break;
    case ControlShapeType::CrossFlat: BuildCrossFlat(p, g); break;
    case ControlShapeType::Drop: BuildDrop(p, g); break;
    case ControlShapeType::Star: BuildStar(p, g); break;
    case ControlShapeType::StarSmooth: BuildStarSmooth(p, g); break;
    case ControlShapeType::Peanut: BuildPeanut(p, g); break;
    case ControlShapeType::Gear: BuildGear(p, g); break;
    case ControlShapeType::Character: BuildCharacter(p, g); break;
    case ControlShapeType::Eye: BuildEye(p, g); break;
    case ControlShapeType::Lips: BuildLips(p, g); break;
    case ControlShapeType::Hand: BuildHand(p, g); break;
    case ControlShapeType::Foot: BuildFoot(p, g); break;
    case ControlShapeType::Shoe: BuildShoe(p, g); break;
    case ControlShapeType::FourArrows: BuildFourArrows(p, g); break;
    case ControlShapeType::FourPyramids: BuildFourPyramids(p, g); break;
    case ControlShapeType::FourTriangles: BuildFourTriangles(p, g); break;
    // A blend of exactly 0.5 still passes true, 0.6 passes false, and without a chain the blend
    // has no effect.
    case ControlShapeType::IKFK: BuildIKFK(p, chainFound && blend <= 0.5f, g); break;
    case ControlShapeType::SphereIcosa: BuildSphereIcosa(p, g); break;
    case ControlShapeType::SphereGeo: BuildSphereGeo(p, g); break;
    case ControlShapeType::Face: BuildFace(p, g); break;
    case ControlShapeType::Nose: BuildNose(p, g); break;
    case ControlShapeType::Diamond: BuildDiamond(p, g); break;
    }
    return g;
}

std::vector<int> ControlShapePolylineCounts(const ControlShapeGeometry& geometry)
{
    std::vector<int> counts;
    counts.reserve(geometry.lines.size());
    for (const ShapePolyline& line : geometry.lines)
        counts.push_back(static_cast<int>(line.points.size()));
    return counts;
}

Box3 GetControlShapeBox(const ControlShapeParams& p)
{
    Box3 box;
    if (!IsControlShapeType(p.type))
        return box;
    const float S = p.size;
    const float W = p.uniform ? S : p.width;
    const float L = p.uniform ? S : p.length;
    const float H = p.uniform ? S : p.height;
    // Adding each corner with its mirror image keeps these extents symmetric about the origin, so
    // the sign of a component, such as that of a negative warp, makes no difference.
    auto both = [&box](const Point3& c) {
        box += c;
        box += -c;
    };
    switch (p.type) {
    case 1: case 2: case 3: case 4: case 9: case 10: case 12: case 14: case 15: case 38: case 39: case 42:
        both(Point3(W * 0.5f, L * 0.5f, H * 0.5f));
        break;
    case 5: case 6: case 8:
        // The height allows for the bend: with W = L = 20 and a warp of 0.5 it is 40 * 0.5 / 4 = 5
        // to either side of the plane.
        both(Point3(W * 0.5f, L * 0.5f, (W + L) * p.warpAmount / 4.0f));
        break;
    case 11: {
        // The rectangle takes whole sizes instead of halves, and its depth depends on the warp
        // axis alone, not on the amount: 20 by 20 with warp axis 0 gives 20 each way on all three
        // axes.
        const float z = p.warpAxis == 0 ? L : (p.warpAxis == 1 ? W : 0.0f);
        both(Point3(W, L, z));
        break;
    }
    case 13:
        box += Point3(W, L, 0.0f);
        box += Point3(-W, -L, 0.0f);
        break;
    case 16: case 17: case 18: case 19: case 20: case 21: case 22: case 35:
        both(Point3(S * 0.5f, S * 0.5f, S * 0.5f));
        break;
    default:  // 7, 23 to 34, 36, 37, 40, 41
        if (p.type != 0)
            both(Point3(S * 0.5f, S * 0.5f, 0.0f));
        break;
    }
    if (p.type == 0)
        return box;

    // The extents above miss what bent, tapered or long-barbed outlines draw beyond them (a rectangle bent within its
    // plane, a narrow tripod's barbs, an arrow head beyond its bend): take the drawn lines in as well, so that the box
    // holds everything the shape draws.
    const ControlShapeGeometry g = BuildControlShapeGeometry(p);
    for (const ShapePolyline& line : g.lines)
        for (const Point3& q : line.points)
            box += q;
    for (const ShapeLabel& label : g.labels)
        box += label.position;
    // This is the same choice DrawControlShape makes. When the line runs to the centre nothing has
    // to be added, because the symmetric box already contains the origin.
    if (p.offsetLine && !p.faceCamera && !g.offsetToCentre)
        for (const Point3& a : g.anchors)
            box += a;
    return box;
}

// ================================================================ the drawing frame

Matrix3 GetControlShapeTM(const ControlShapeParams& p, Matrix3& objTM, GraphicsWindow* gw)
{
    if (!gw) {
        if (Interface* ip = GetCOREInterface())
            gw = ip->GetActiveViewExp().getGW();
    }
    Matrix3 gizmo = p.gizmo;
    if (!p.faceCamera) {
        // Points are row vectors, so the left factor acts first: a shape point goes through the
        // axis turn, then the gizmo, then the object transform. Swapping the factors would turn
        // the shape about the wrong axes.
        objTM = gizmo * objTM;
        if (p.axis == 0) {
            // The rows say where the shape's axes go: X to Y, Y to Z and the normal Z to X.
            const Matrix3 a0(Point3(0, 1, 0), Point3(0, 0, 1), Point3(1, 0, 0), Point3(0, 0, 0));
            objTM = a0 * objTM;
        } else if (p.axis == 1) {
            // Here the normal Z goes to Y and Y goes to Z. Exchanging two axes alone would mirror
            // the shape; negating X keeps this a rotation. Other axis values leave the plane in
            // XY.
            const Matrix3 a1(Point3(-1, 0, 0), Point3(0, 0, 1), Point3(0, 1, 0), Point3(0, 0, 0));
            objTM = a1 * objTM;
        }
    } else if (gw) {
        const Matrix3 view = gw->camera().AffineTM();
        // The gizmo's offset is applied in object space first, so that the position read next is
        // where the shape really stands.
        objTM.PreTranslate(gizmo.GetTrans());
        const Point3 pos = objTM.GetTrans();
        const float sx = Length(objTM.GetRow(0));
        const float sy = Length(objTM.GetRow(1));
        // The inverse view supplies the camera's orientation. Its position is replaced by the
        // shape's, the object's X and Y scale are put back, and the factor 0.001 flattens the
        // depth along the view.
        Matrix3 facing = Inverse(view);
        facing.SetTrans(pos);
        facing.PreScale(Point3(sx, sy, 0.001f));
        // The gizmo's translation already went into the position above; leaving it in would apply
        // it a second time.
        gizmo.NoTrans();
        objTM = gizmo * facing;
    }
    if (p.constantScreenSize && gw) {
        // At a world width of 200 the factor is 1, and at 400 it is 2, so a shape of size 20 on an
        // unscaled node spans a tenth of the width in both cases.
        const float s = gw->camera().WorldWidthAt(objTM.GetTrans()) * 0.005f;
        objTM.Scale(Point3(s, s, s), FALSE);
    }
    return objTM;
}

int SetupControlShapeDisplay(GraphicsWindow* gw, const ControlShapeParams& p, const ControlShapeDrawState& state)
{
    if (!gw)
        return 0;
    // GetControlShapeTM overwrites the matrix it is given, so it works on a copy and the state
    // keeps the real object transform for the offset line.
    Matrix3 objTM = state.objectTM;
    Matrix3 shapeTM = GetControlShapeTM(p, objTM, gw);
    if (state.drivenByIKFKControl) {
        float w = state.ikfkDisplayWeight;
        // A weight of 0.05 collapses the shape to a point, while 0.1 itself still scales to a
        // tenth.
        if (w < 0.1f)
            w = 0.0f;
        shapeTM.Scale(Point3(w, w, w), FALSE);
    }
    // The limits are read before any change and returned to the caller, who must set them again
    // after drawing; only the z-buffer bit is cleared.
    const DWORD saved = gw->getRndLimits();
    if (p.drawOnTop)
        gw->setRndLimits(saved & ~GW_Z_BUFFER);

    const bool plain = !state.frozen && !state.dependent;
    // The first match wins: sub-object level 1, then selection, then the wire colour. A frozen or
    // dependent node that reaches the end sets no colour and is drawn in the window's current one.
    if (state.hostSubObjectLevel == 1) {
        gw->setColor(LINE_COLOR, Color(GetUIColor(COLOR_SEL_GIZMOS)));
    } else if (state.selected) {
        const Color sel(GetUIColor(COLOR_SELECTION));
        gw->setColor(TEXT_COLOR, sel);
        gw->setColor(LINE_COLOR, sel);
    } else if (plain) {
        gw->setColor(TEXT_COLOR, state.wireColor);
        gw->setColor(LINE_COLOR, state.wireColor);
    }
    gw->setTransform(shapeTM);
    // This also overrides the gizmo colour set above for sub-object level 1, so an unselected
    // plain node keeps its wire colour there.
    if (plain && !state.selected)
        gw->setColor(LINE_COLOR, state.wireColor);
    return static_cast<int>(saved);
}

namespace {

// The node's pivot seen in the window's current transform (the shape matrix).
Point3 PivotInShapeSpace(GraphicsWindow* gw, const ControlShapeDrawState& state)
{
    // The window must already hold the shape matrix, as it does after SetupControlShapeDisplay. If
    // that matrix only moves by (0, 0, 10) and the pivot is at the world origin, the result is (0,
    // 0, -10).
    return state.objectTM.GetTrans() * Inverse(gw->getTransform());
}

}  // namespace

int DrawControlShapeOffsetLine(GraphicsWindow* gw, const ControlShapeDrawState& state)
{
    if (!gw)
        return 1;
    const Point3 line[2] = {PivotInShapeSpace(gw, state), Point3(0.0f, 0.0f, 0.0f)};
    DrawPolyline(line, 2, gw, FALSE);
    return 1;
}

int DrawControlShapeOffsetLineToNearest(GraphicsWindow* gw, const ControlShapeDrawState& state, const Point3* anchors,
                                        int count)
{
    if (!gw || !anchors || count < 1)
        return 1;
    const Point3 a = PivotInShapeSpace(gw, state);
    // Distances are measured in shape space, so a non-uniform scale in the shape matrix affects
    // which anchor wins. The strict comparison below keeps the first of equal ones.
    float best = 1.0e30f;
    int nearest = 0;
    for (int i = 0; i < count; ++i) {
        const float d = Length(anchors[i] - a);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    const Point3 line[2] = {a, anchors[nearest]};
    DrawPolyline(line, 2, gw, FALSE);
    return 1;
}

int DrawControlShape(GraphicsWindow* gw, const ControlShapeParams& p, const ControlShapeDrawState& state, int flags)
{
    if (!gw || !IsControlShapeType(p.type))
        return 0;
    const int saved = SetupControlShapeDisplay(gw, p, state);
    const ControlShapeGeometry g = BuildControlShapeGeometry(p, state.hasIKFKChain, state.ikfkBlend);

    std::size_t label = 0;
    // One cursor moves through the labels and never goes back, which works because labelBefore
    // rises. With labels stored at 0 and 2 and three lines, the order is label, line, line, label,
    // line.
    auto labelsBefore = [&](std::size_t lineIndex) {
        for (; label < g.labels.size() && static_cast<std::size_t>(g.labelBefore[label]) <= lineIndex; ++label)
            gw->text(&g.labels[label].position, g.labels[label].text.c_str());
    };
    for (std::size_t i = 0; i < g.lines.size(); ++i) {
        labelsBefore(i);
        const ShapePolyline& line = g.lines[i];
        const int n = static_cast<int>(line.points.size());
        if (line.singleCall)
            gw->polyline(n, line.points.data(), nullptr, line.closed, nullptr);
        else
            DrawPolyline(line.points.data(), n, gw, line.closed);
    }
    // Labels added after the last line carry the line count as their index, so the loop has not
    // reached them yet.
    labelsBefore(g.lines.size());

    if (p.offsetLine) {
        // Without anchors, as for None, the line has to go to the centre, since the nearest-anchor
        // routine draws nothing for an empty list.
        if (p.faceCamera || g.offsetToCentre || g.anchors.empty())
            DrawControlShapeOffsetLine(gw, state);
        else
            DrawControlShapeOffsetLineToNearest(gw, state, g.anchors.data(), static_cast<int>(g.anchors.size()));
    }
    // Without this, a shape drawn on top would leave the z-buffer off for whatever is drawn next.
    // The transform and the colours are not put back.
    gw->setRndLimits(static_cast<DWORD>(saved));
    return 1;
}

void DrawControlShapeGizmoMarker(GraphicsWindow* gw, const Matrix3& objectTM)
{
    if (!gw)
        return;
    // This replaces the shape matrix in the window, so anything that needs shape space, such as
    // the offset line, must be drawn before the marker.
    gw->setTransform(objectTM);
    gw->setColor(LINE_COLOR, Color(GetUIColor(COLOR_GIZMOS)));
    const Point3 origin(0.0f, 0.0f, 0.0f);
    gw->marker(&origin, SM_HOLLOW_BOX_MRKR);
}
