// Drop, stars, peanut, gear and character: closed outlines from polar formulas and curves whose detail follows the
// steps parameter and whose proportions follow thickness, and the standing figure stored in unit coordinates.
#include "helpers/shapedraw_internal.h"

#include "helperdisplay.h"

#include <algorithm>
#include <cmath>

namespace ShapeBuild {

namespace {

// Body of the standing figure: from the crotch down the left leg, up to the arm and the shoulder, to the neck, then the right half.
constexpr Point3 kCharacterBody[82] = {
    {0.0f, -0.16902f, 0.0f}, {-0.021809f, -0.19f, 0.0f}, {-0.021809f, -0.4f, 0.0f}, {-0.021809f, -0.6f, 0.0f},
    {-0.021809f, -0.8f, 0.0f}, {-0.021809f, -0.916396f, 0.0f}, {-0.035f, -0.96f, 0.0f}, {-0.06f, -0.985f, 0.0f},
    {-0.097496f, -0.995976f, 0.0f}, {-0.14f, -0.985f, 0.0f}, {-0.17f, -0.96f, 0.0f}, {-0.189506f, -0.912678f, 0.0f},
    {-0.189506f, -0.7f, 0.0f}, {-0.189506f, -0.45f, 0.0f}, {-0.189506f, -0.2f, 0.0f}, {-0.189506f, 0.05f, 0.0f},
    {-0.189506f, 0.32727f, 0.0f}, {-0.21359f, 0.356782f, 0.0f}, {-0.239871f, 0.32727f, 0.0f}, {-0.239871f, 0.2f, 0.0f},
    {-0.239871f, 0.05f, 0.0f}, {-0.239871f, -0.12432f, 0.0f}, {-0.255f, -0.16f, 0.0f}, {-0.291613f, -0.177864f, 0.0f},
    {-0.33f, -0.168f, 0.0f}, {-0.352f, -0.15f, 0.0f}, {-0.36307f, -0.124077f, 0.0f}, {-0.36307f, 0.0f, 0.0f},
    {-0.36307f, 0.15f, 0.0f}, {-0.36307f, 0.3f, 0.0f}, {-0.36307f, 0.395887f, 0.0f}, {-0.3595522f, 0.4345988f, 0.0f},
    {-0.3491339f, 0.4718229f, 0.0f}, {-0.3322155f, 0.5061288f, 0.0f}, {-0.3094471f, 0.5361982f, 0.0f}, {-0.2817038f, 0.5608755f, 0.0f},
    {-0.2500517f, 0.5792124f, 0.0f}, {-0.2157071f, 0.5905042f, 0.0f}, {-0.17999f, 0.594317f, 0.0f}, {-0.12f, 0.59437f, 0.0f},
    {-0.06f, 0.594423f, 0.0f}, {0.0f, 0.594476f, 0.0f}, {0.06f, 0.594423f, 0.0f}, {0.12f, 0.59437f, 0.0f},
    {0.17999f, 0.594317f, 0.0f}, {0.2157071f, 0.5905042f, 0.0f}, {0.2500517f, 0.5792124f, 0.0f}, {0.2817038f, 0.5608755f, 0.0f},
    {0.3094471f, 0.5361982f, 0.0f}, {0.3322155f, 0.5061288f, 0.0f}, {0.3491339f, 0.4718229f, 0.0f}, {0.3595522f, 0.4345988f, 0.0f},
    {0.36307f, 0.395887f, 0.0f}, {0.36307f, 0.3f, 0.0f}, {0.36307f, 0.15f, 0.0f}, {0.36307f, 0.0f, 0.0f},
    {0.36307f, -0.124077f, 0.0f}, {0.352f, -0.15f, 0.0f}, {0.33f, -0.168f, 0.0f}, {0.291613f, -0.177864f, 0.0f},
    {0.255f, -0.16f, 0.0f}, {0.239871f, -0.12432f, 0.0f}, {0.239871f, 0.05f, 0.0f}, {0.239871f, 0.2f, 0.0f},
    {0.239871f, 0.32727f, 0.0f}, {0.21359f, 0.356782f, 0.0f}, {0.189506f, 0.32727f, 0.0f}, {0.189506f, 0.05f, 0.0f},
    {0.189506f, -0.2f, 0.0f}, {0.189506f, -0.45f, 0.0f}, {0.189506f, -0.7f, 0.0f}, {0.189506f, -0.912678f, 0.0f},
    {0.17f, -0.96f, 0.0f}, {0.14f, -0.985f, 0.0f}, {0.097496f, -0.995976f, 0.0f}, {0.06f, -0.985f, 0.0f},
    {0.035f, -0.96f, 0.0f}, {0.021809f, -0.916396f, 0.0f}, {0.021809f, -0.8f, 0.0f}, {0.021809f, -0.6f, 0.0f},
    {0.021809f, -0.4f, 0.0f}, {0.021809f, -0.19f, 0.0f},
};

// Head of the standing figure, from the top counter-clockwise.
constexpr Point3 kCharacterHead[22] = {
    {0.0f, 0.998282f, 0.0f}, {-0.049664f, 0.9914699f, 0.0f}, {-0.0944665f, 0.9717002f, 0.0f}, {-0.130022f, 0.9409083f, 0.0f},
    {-0.15285f, 0.9021082f, 0.0f}, {-0.160716f, 0.859098f, 0.0f}, {-0.1552397f, 0.8111137f, 0.0f}, {-0.1391841f, 0.7663995f, 0.0f},
    {-0.1136434f, 0.7280025f, 0.0f}, {-0.080358f, 0.6985395f, 0.0f}, {-0.0415964f, 0.6800182f, 0.0f}, {0.0f, 0.673701f, 0.0f},
    {0.0415964f, 0.6800182f, 0.0f}, {0.080358f, 0.6985395f, 0.0f}, {0.1136434f, 0.7280025f, 0.0f}, {0.1391841f, 0.7663995f, 0.0f},
    {0.1552397f, 0.8111137f, 0.0f}, {0.160716f, 0.859098f, 0.0f}, {0.15285f, 0.9021082f, 0.0f}, {0.130022f, 0.9409083f, 0.0f},
    {0.0944665f, 0.9717002f, 0.0f}, {0.049664f, 0.9914699f, 0.0f},
};

// The points go right, top, left, bottom, centre, the order the other builders here also use. They
// follow R alone, so a change of thickness or steps leaves them where they are.
void SetRoundAnchors(ControlShapeGeometry& g, float R)
{
    SetAnchors(g, {Point3(R, 0, 0), Point3(0, R, 0), Point3(-R, 0, 0), Point3(0, -R, 0), Point3(0, 0, 0)});
}

}  // namespace

// Runs once round the unit circle counter-clockwise from the top and narrows each x by a factor
// that depends on height. Steps 0 still gives four points.
void BuildDrop(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float R = p.size * 0.5f;
    const int n = 4 * Steps(p) + 4;
    std::vector<Point3> pts;
    pts.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const Point3 c = -CirclePoint(static_cast<float>(i) / static_cast<float>(n) * kTwoPi - kHalfPi);
        // The factor falls from 1 at the bottom to 0 at the top, which draws the outline to a
        // point there. Rounding can put c.y slightly above 1, and pow of a negative base with
        // exponent 0.75 would be NaN, hence the clamp.
        const float f = std::pow(std::max(0.0f, 1.0f - (c.y + 1.0f) * 0.5f), 0.75f);
        pts.push_back(Point3(f * c.x * R, c.y * R, 0.0f));
    }
    AddLine(g, std::move(pts), true);
    // Half width of the outline at centre height: c.y = 0 gives f = 0.5^0.75 = 0.594604. It must
    // change together with the exponent above. The drop is wider than this below the centre.
    const float x = 0.594604f * R;
    SetAnchors(g, {Point3(x, 0, 0), Point3(0, R, 0), Point3(-x, 0, 0), Point3(0, -R, 0), Point3(0, 0, 0)});
}

// Alternates tips at R with notches at thickness * R, starting with a tip at the top. At thickness
// 1 both radii agree and the outline is a regular polygon with 2k corners.
void BuildStar(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float R = p.size * 0.5f;
    // Here steps is the number of tips. Fewer than two would leave at most two points and no area,
    // so steps 0 and 1 also give two tips.
    const int k = std::max(2, Steps(p));
    const int n = 2 * k;
    std::vector<Point3> pts;
    pts.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float radius = i % 2 == 0 ? R : p.thickness * R;
        pts.push_back(-CirclePoint(static_cast<float>(i) / static_cast<float>(n) * kTwoPi - kHalfPi) * radius);
    }
    AddLine(g, std::move(pts), true);
    SetRoundAnchors(g, R);
}

// Builds one quarter from a cubic Bezier curve and its mirror image, then repeats it by quarter
// turns. Thickness sets how far from the centre the curve meets the diagonal.
void BuildStarSmooth(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float R = p.size * 0.5f;
    const float th = p.thickness;
    const float s = std::sqrt(std::max(0.0f, th));
    // m is even and at least 2, so h is at least 1, the division by h below holds, and the curve's
    // end on the diagonal falls exactly on index h.
    const int m = 2 * Steps(p) + 2;
    const int h = m / 2;
    const Point3 p0(1.0f, 0.0f, 0.0f);
    // Straight above p0, so the curve leaves the tip at a right angle to the X axis and joins its
    // mirrored neighbour without a corner.
    const Point3 c1(1.0f, 0.23f * th, 0.0f);
    const Point3 p3 = CirclePoint(kHalfPi * 0.5f) * th;
    // Offset from p3 at a right angle to the diagonal, so the two mirrored halves meet there
    // without a corner.
    const Point3 c2(p3.x + 0.23f * s, p3.y - 0.23f * s, 0.0f);

    std::vector<Point3> quarter(static_cast<std::size_t>(m));
    for (int i = 0; i <= h; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(h);
        const float u = 1.0f - t;
        quarter[static_cast<std::size_t>(i)] =
            (p0 * (u * u * u) + c1 * (3.0f * u * u * t) + c2 * (3.0f * u * t * t) + p3 * (t * t * t)) * R;
    }
    // Swapping x and y mirrors a point across the diagonal. With steps 3, m is 8 and h is 4:
    // points 1, 2, 3 fill 7, 6, 5. The mirror of point 0 is left out because the next copy starts
    // with it.
    for (int j = 1; j < h; ++j) {
        const Point3& q = quarter[static_cast<std::size_t>(j)];
        quarter[static_cast<std::size_t>(m - j)] = Point3(q.y, q.x, 0.0f);
    }
    std::vector<Point3> pts;
    pts.reserve(static_cast<std::size_t>(4 * m));
    Matrix3 rot;
    for (int copy = 0; copy < 4; ++copy) {
        for (const Point3& q : quarter)
            pts.push_back(q * rot);
        rot.RotateZ(kHalfPi);
    }
    AddLine(g, std::move(pts), true);
    SetRoundAnchors(g, R);
}

// A polar curve that is longest along X and pinched along Y.
void BuildPeanut(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float R = p.size * 0.5f;
    const int n = 8 * Steps(p) + 8;
    std::vector<Point3> pts;
    pts.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const float theta = static_cast<float>(i) / static_cast<float>(n) * kTwoPi;
        // The cosine term is 0 on the X axis, where r = R, and 2 on the Y axis, where r = (0.6 -
        // 0.6 * thickness) * R. Thickness 0.5 therefore gives a waist of 0.3R, and thickness 1
        // closes it to the centre.
        const float r = (1.0f - (std::cos(2.0f * (theta + kHalfPi)) + 1.0f) * (0.3f * p.thickness + 0.2f)) * R;
        pts.push_back(-CirclePoint(theta) * r);
    }
    AddLine(g, std::move(pts), true);
    SetRoundAnchors(g, R);
}

// Draws two separate closed lines, the toothed rim and the hub. Four rim points make one tooth and
// one gap, so steps 3 gives 32 points and 8 teeth.
void BuildGear(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    const float R = p.size * 0.5f;
    const int n = 8 * Steps(p) + 8;
    // Half the angle between neighbouring points. Turning the rim back by it centres the first
    // tooth on the X axis.
    const float half = kTwoPi / static_cast<float>(n) * 0.5f;
    std::vector<Point3> teeth;
    teeth.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Points go in pairs, two on the tooth and two in the gap. n is a multiple of 4, so the
        // last pair is a gap and the closing edge leads up to the first tooth.
        const float radius = (i / 2) % 2 == 0 ? R : (1.0f - p.thickness * 0.5f) * R;
        teeth.push_back(-CirclePoint(static_cast<float>(i) / static_cast<float>(n) * kTwoPi - half) * radius);
    }
    AddLine(g, std::move(teeth), true);
    // Taken from n because teeth has been moved from by now. The hub gets half as many points as
    // the rim, and its radius ignores thickness.
    const int hubCount = n / 2;
    std::vector<Point3> hub;
    hub.reserve(static_cast<std::size_t>(hubCount));
    for (int i = 0; i < hubCount; ++i)
        hub.push_back(-CirclePoint(static_cast<float>(i) / static_cast<float>(hubCount) * kTwoPi) * (0.3f * R));
    AddLine(g, std::move(hub), true);
    SetRoundAnchors(g, R);
}

void BuildCharacter(const ControlShapeParams& p, ControlShapeGeometry& g)
{
    // The counts are passed by hand beside plain pointers, so they must follow any change to the
    // length of the tables.
    AddScaledTable(g, kCharacterBody, 82, p.size, true);
    AddScaledTable(g, kCharacterHead, 22, p.size, true);
    // Close to the figure's own extents: the arms reach 0.36307 in unit coordinates, which is
    // about 0.1815 * size after scaling by size * 0.5.
    const float x = 0.18155f * p.size, y = 0.5f * p.size;
    SetAnchors(g, {Point3(x, 0, 0), Point3(0, y, 0), Point3(-x, 0, 0), Point3(0, -y, 0), Point3(0, 0, 0)});
}

}  // namespace ShapeBuild
