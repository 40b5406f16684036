// QUIPanelView hit testing: which control lies under a point, which part of it (body or texts), which controls a
// rubber band meets, and which resize handle of the selection is under the pointer. Groups, labels and images are hit
// only in edit mode, and then only on their frame, title or icon. Texts are measured with the font the painters use,
// so the hit regions match what is drawn.
#include "uipanel/uipanelview.h"

#include "veltrikinterface.h"

#include <orvane/core.h>

#include <QApplication>
#include <QFontMetrics>
#include <QTransform>

#include <cmath>

namespace {

// QTransform::rotate takes degrees, so atan2 results are multiplied by this. std::cos takes
// radians, which is why SpinnerRegions divides by it again.
constexpr float kDegrees = 57.29577951308232f;

// Slider and spinner values are read at the current time because the value text, and so the width
// of its hit region, changes along the animation. Labels, types and flags are read at time 0.
TimeValue Now() { return GetCOREInterface()->GetTime(); }

IParamBlock2* BlockOf(ReferenceTarget* c)
{
    UIControl* u = AsUIControl(c);
    return u ? u->pblock : nullptr;
}

// A missing parameter and a null string both come back as an empty QString, which the region
// builders take as "no label region".
QString Label(IParamBlock2* pb)
{
    const MCHAR* s = HasParam(pb, uic_label) ? pb->GetStr(uic_label, 0) : nullptr;
    return s ? QString::fromWCharArray(s) : QString();
}

// A control without uic_type counts as type 0, the horizontal layout.
int TypeOf(IParamBlock2* pb) { return HasParam(pb, uic_type) ? pb->GetInt(uic_type, 0) : 0; }
bool Flag(IParamBlock2* pb, ParamID id) { return HasParam(pb, id) && pb->GetInt(id, 0) != 0; }

// Built afresh on every call, so a changed application font takes effect at the next hit test.
QFontMetrics Metrics()
{
    QFont f = QApplication::font();
    f.setWeight(QFont::Normal);
    return QFontMetrics(f);
}

int Advance(const QString& s) { return Metrics().horizontalAdvance(s); }

// A rectangle in a frame translated to origin and rotated by angle degrees, as a view path.
QPainterPath Rotated(const QRectF& r, QPointF origin, qreal angle)
{
    QTransform t;
    // Qt applies the operation added last to a point first, so the rectangle turns about its own
    // (0, 0) and is then moved to origin. With the two calls swapped, origin itself would be
    // rotated about the view corner. The y axis points down, so at 90 degrees the local point (10,
    // 0) lands 10 pixels below origin.
    t.translate(origin.x(), origin.y());
    t.rotate(angle);
    QPainterPath path;
    path.addRect(r);
    return t.map(path);
}

// A test region: a rectangle or a path.
struct Region {
    // Only one of rect and path is meaningful, chosen by isPath. The unused one stays empty.
    QRect rect;
    QPainterPath path;
    bool isPath = false;
    bool Contains(const QPoint& p) const { return isPath ? path.contains(QPointF(p)) : rect.contains(p); }
    bool Meets(const QRect& band) const
    {
        return isPath ? path.intersects(QRectF(band)) : rect.intersects(band);
    }
};

Region RectRegion(const QRect& r)
{
    Region g;
    g.rect = r;
    return g;
}
Region PathRegion(const QPainterPath& p)
{
    Region g;
    g.path = p;
    // Without this flag the tests would look at the null rect and find nothing.
    g.isPath = true;
    return g;
}

// The body and text regions of a slider (band: the rubber-band form of the track centre line).
void SliderRegions(ReferenceTarget* c, const float pos[2], const float size[2], bool band, std::vector<Region>& body,
                   std::vector<Region>& texts)
{
    IParamBlock2* pb = BlockOf(c);
    if (!pb)
        return;
    const QString label = Label(pb);
    const int type = TypeOf(pb);
    const float value = HasParam(pb, uic_value) ? pb->GetFloat(uic_value, Now()) : 0.0f;
    // The radius is stored in panel units and is half the track's thickness in pixels here.
    // Clamping at 0 keeps a negative value from turning the track inside out.
    const float r = std::max(0.0f, (HasParam(pb, uic_joystick_radius) ? pb->GetFloat(uic_joystick_radius, 0) : 0) *
                                       QUIPanelView::Scale());
    const bool showLabel = Flag(pb, uic_display_label), showValue = Flag(pb, uic_display_value);
    const float x = std::round(pos[0]), y = std::round(pos[1]), w = std::round(size[0]), h = std::round(size[1]);
    const bool odd = int(std::round(2 * r)) % 2 != 0;
    // For a point, the centre line sits on a half pixel when the track is an odd number of pixels
    // thick, and on a whole pixel when even. With m = 50.5, r = 4.5 gives 50.5 (edges 46 and 55)
    // and r = 6 gives 51 (edges 45 and 57). The band form takes the floor, 50, in both cases.
    auto centre = [&](float m) { return band ? std::floor(m) : (odd ? std::floor(m) + 0.5f : std::round(m)); };
    // Length of the diagonal, used by type 2, whose track runs from (x, y) to the opposite corner.
    // A size of 30 x 40 gives a track 50 long, turned by about 53 degrees. A zero size is given
    // length 1.
    float L = std::sqrt(w * w + h * h);
    if (L == 0)
        L = 1;
    // atan2 keeps the signs of both sizes, so a slider with negative width or height still points
    // to its far corner.
    const float theta = std::atan2(h, w) * kDegrees;
    if (type == 1) {
        const float cc = centre(x + w / 2);
        const float p2[2] = {cc - r, y}, s2[2] = {2 * r, h};
        body.push_back(RectRegion(QUIPanelView::MakeControlQRect(p2, s2)));
    } else if (type == 2) {
        // The track is laid along the local x axis, r to each side, and then turned into place.
        body.push_back(PathRegion(Rotated(QRectF(0, -r, L, 2 * r), QPointF(x, y), theta)));
    } else {
        const float cc = centre(y + h / 2);
        const float p2[2] = {x, cc - r}, s2[2] = {w, 2 * r};
        body.push_back(RectRegion(QUIPanelView::MakeControlQRect(p2, s2)));
    }
    const QFontMetrics fm = Metrics();
    const int th = fm.height();
    const int tw = fm.horizontalAdvance(label);
    const QString vtext = QUIPanelView::FormatValue(value);
    const int vw = fm.horizontalAdvance(vtext);
    // Text centres are rounded along the track and floored across it: a centre at 10.5 becomes 11
    // along and 10 across. Horizontal sliders therefore use cxr with cyf, vertical ones cxf with
    // cyr.
    const int cxr = int(std::round(x + w / 2)), cyf = int(std::floor(y + h / 2));
    const int cxf = int(std::floor(x + w / 2)), cyr = int(std::round(y + h / 2));
    const int ri = int(r);
    const bool labelOn = showLabel && !label.isEmpty();
    if (type == 1) {
        // Turned by 90 degrees, local "up" points right on screen, so the label lies right of the
        // track and the value text, built with positive local y, lies left of it. With ri = 6 and
        // th = 16 the label spans cxf + 6 to cxf + 22.
        if (labelOn)
            texts.push_back(PathRegion(Rotated(QRectF(-tw / 2, -th, tw + 4, th), QPointF(cxf + ri, cyr), 90)));
        if (showValue)
            texts.push_back(PathRegion(Rotated(QRectF(-vw / 2, 0, vw + 4, th), QPointF(cxf - ri, cyr), 90)));
    } else if (type == 2) {
        // Finds the text frame for a diagonal track: the angle follows the track, and origin lies
        // r from the track's centre, on the side that is up for the text.
        auto frame = [&](float px, float py, float pw, float ph, QPointF& origin, qreal& angle) {
            float l = std::sqrt(pw * pw + ph * ph);
            if (l == 0)
                l = 1;
            const float ox = pw * r / l, oy = ph * r / l;
            const QPointF c0(px + pw / 2, py + ph / 2);
            angle = std::atan2(ph, pw) * kDegrees;
            // Past 90 degrees the text would stand upside down, so it is turned by 180 and the
            // offset changes sign to stay above the text. For size -30 x 40 and r = 5, the angle
            // 127 becomes -53 and origin is c0 + (-4, -3).
            if (angle > 90 || angle < -90) {
                angle -= 180;
                origin = c0 + QPointF(-oy, ox);
            } else {
                origin = c0 + QPointF(oy, -ox);
            }
        };
        QPointF o;
        qreal a;
        if (labelOn) {
            frame(x, y, w, h, o, a);
            texts.push_back(PathRegion(Rotated(QRectF(-tw / 2, -th, tw + 4, th), o, a)));
        }
        // origin is already r above the centre line, so a text starting int(4.5 * r) below it
        // begins about 3.5 * r below the track centre: for r = 4, 18 below origin and 14 below the
        // centre.
        if (showValue) {
            frame(pos[0], pos[1], size[0], size[1], o, a);
            texts.push_back(PathRegion(Rotated(QRectF(-vw / 2, int(4.5f * r), vw + 4, th), o, a)));
        }
    } else {
        // Two rows stay free between text and track. With cyf = 50, ri = 6 and th = 16 the label
        // covers rows 26 to 41 and the value text starts at row 58. The corner points are
        // inclusive, so the box is tw + 4 wide.
        if (labelOn)
            texts.push_back(RectRegion(QRect(QPoint(cxr - tw / 2, cyf - ri - 2 - th), QPoint(cxr - tw / 2 + tw + 3,
                                                                                              cyf - ri - 3))));
        if (showValue)
            texts.push_back(RectRegion(QRect(cxr - vw / 2, cyf + ri + 2, vw + 4, th)));
    }
}

QString Values2D(IParamBlock2* pb)
{
    const float xv = HasParam(pb, uic_x_value) ? pb->GetFloat(uic_x_value, Now()) : 0.0f;
    const float yv = HasParam(pb, uic_y_value) ? pb->GetFloat(uic_y_value, Now()) : 0.0f;
    // The two-argument arg() fills both markers in one pass. The string must keep the form that is
    // drawn, since its width sets the hit region.
    return QString("[%1,%2]").arg(QUIPanelView::FormatValue(xv), QUIPanelView::FormatValue(yv));
}

// Label above and value text below a body rectangle (the 2D slider leaves a 2-pixel gap, the spinners none).
void TextsAroundBody(IParamBlock2* pb, const QRect& bodyRect, const QString& vtext, int gap,
                     std::vector<Region>& texts)
{
    const QString label = Label(pb);
    const QFontMetrics fm = Metrics();
    const int th = fm.height(), tw = fm.horizontalAdvance(label), vw = fm.horizontalAdvance(vtext);
    const int cx = bodyRect.left() + bodyRect.width() / 2;
    // For a body on rows 100 to 149 and th = 16, gap 2 puts the label on rows 82 to 97, and gap 0
    // on rows 84 to 99, directly against the body.
    if (Flag(pb, uic_display_label) && !label.isEmpty())
        texts.push_back(RectRegion(QRect(QPoint(cx - tw / 2, bodyRect.top() - gap - th),
                                         QPoint(cx - tw / 2 + tw + 3, bodyRect.top() - gap - 1))));
    // bottom() is the body's last row, so for rows 100 to 149 the value text starts at 151 with
    // gap 2, and at 149, sharing that row, with gap 0.
    if (Flag(pb, uic_display_value))
        texts.push_back(RectRegion(QRect(cx - vw / 2, gap ? bodyRect.bottom() + gap : bodyRect.bottom(), vw + 4, th)));
}

void Slider2DRegions(ReferenceTarget* c, const float pos[2], const float size[2], std::vector<Region>& body,
                     std::vector<Region>& texts)
{
    IParamBlock2* pb = BlockOf(c);
    if (!pb)
        return;
    const QRect b = QUIPanelView::MakeControlQRect(pos, size);
    body.push_back(RectRegion(b));
    TextsAroundBody(pb, b, Values2D(pb), 2, texts);
}

void SpinnerRegions(ReferenceTarget* c, const float pos[2], const float size[2], std::vector<Region>& body,
                    std::vector<Region>& texts)
{
    IParamBlock2* pb = BlockOf(c);
    if (!pb)
        return;
    const int type = TypeOf(pb);
    const QRect b = QUIPanelView::SpinnerBodyRect(pos, size, type);
    const QString vtext =
        QUIPanelView::FormatValue(HasParam(pb, uic_value) ? pb->GetFloat(uic_value, Now()) : 0.0f);
    if (type == 0 || type == 1) {
        body.push_back(RectRegion(b));
        TextsAroundBody(pb, b, vtext, 0, texts);
        return;
    }
    // For the diagonal types SpinnerBodyRect returns a rectangle in a local frame that ignores
    // pos. It has to be turned by theta and moved to pos before it can be compared with view
    // points.
    const qreal theta = std::atan2(size[1], size[0]) * kDegrees;
    QPainterPath path;
    path.addRect(QRectF(b));
    QTransform t;
    t.translate(pos[0], pos[1]);
    t.rotate(theta);
    body.push_back(PathRegion(t.map(path)));
    const QRect ctrl = QUIPanelView::MakeControlQRect(pos, size);
    // The turned body reaches above and below the control's rectangle, so both texts move outwards
    // by half the height times the cosine. A height of 100 at 45 degrees gives 35 pixels.
    const int off = int(std::fabs(ctrl.height() * std::cos(theta / kDegrees) * 0.5));
    const QString label = Label(pb);
    const QFontMetrics fm = Metrics();
    const int th = fm.height(), tw = fm.horizontalAdvance(label), vw = fm.horizontalAdvance(vtext);
    const int ccx = ctrl.left() + ctrl.width() / 2;
    if (Flag(pb, uic_display_label) && !label.isEmpty())
        texts.push_back(RectRegion(QRect(QPoint(ccx - tw / 2, ctrl.top() - off - th),
                                         QPoint(ccx - tw / 2 + tw + 3, ctrl.top() - off - 1))));
    if (Flag(pb, uic_display_value))
        texts.push_back(RectRegion(QRect(ccx - vw / 2, ctrl.bottom() + off, vw + 4, th)));
}

// The 2D spinner's body is the largest square that fits, centred: 100 x 60 gives a side of 60,
// shifted 20 to the right. The side is positive even for negative sizes: width -100 shifts the
// square by -80, so it covers -80 to -20, still centred.
QRect Spinner2DBody(const float pos[2], const float size[2])
{
    const float m = std::min(std::fabs(size[0]), std::fabs(size[1]));
    const float p[2] = {pos[0] + float(int((size[0] - int(m)) * 0.5f)), pos[1] + float(int((size[1] - int(m)) * 0.5f))};
    const float z[2] = {m, m};
    return QUIPanelView::MakeControlQRect(p, z);
}

void Spinner2DRegions(ReferenceTarget* c, const float pos[2], const float size[2], std::vector<Region>& body,
                      std::vector<Region>& texts)
{
    IParamBlock2* pb = BlockOf(c);
    if (!pb)
        return;
    const QRect b = Spinner2DBody(pos, size);
    body.push_back(RectRegion(b));
    TextsAroundBody(pb, b, Values2D(pb), 0, texts);
}

using RegionsFn = void (*)(ReferenceTarget*, const float*, const float*, std::vector<Region>&, std::vector<Region>&);

// Returns true for a hit on the body or on a text; onBody, which may be null, tells them apart. It
// is cleared first, so a miss leaves false. The body is tried before the texts, so it wins where
// they overlap.
bool HitRegions(RegionsFn fn, ReferenceTarget* c, const float pos[2], const float size[2], const QPoint& p,
                bool* onBody)
{
    if (onBody)
        *onBody = false;
    std::vector<Region> body, texts;
    fn(c, pos, size, body, texts);
    for (const Region& r : body)
        if (r.Contains(p)) {
            if (onBody)
                *onBody = true;
            return true;
        }
    for (const Region& r : texts)
        if (r.Contains(p))
            return true;
    return false;
}

// One overlapping region is enough: the band need not enclose the control, and touching only its
// label or value text also counts.
bool MeetRegions(RegionsFn fn, ReferenceTarget* c, const float pos[2], const float size[2], const QRect& band)
{
    std::vector<Region> body, texts;
    fn(c, pos, size, body, texts);
    for (const Region& r : body)
        if (r.Meets(band))
            return true;
    for (const Region& r : texts)
        if (r.Meets(band))
            return true;
    return false;
}

// This wrapper and the next fix the band argument so that SliderRegions fits the RegionsFn
// signature shared with the other controls.
void SliderPointRegions(ReferenceTarget* c, const float* pos, const float* size, std::vector<Region>& b,
                        std::vector<Region>& t)
{
    SliderRegions(c, pos, size, false, b, t);
}
void SliderBandRegions(ReferenceTarget* c, const float* pos, const float* size, std::vector<Region>& b,
                       std::vector<Region>& t)
{
    SliderRegions(c, pos, size, true, b, t);
}

// The label box to the right of a visibility control's eye.
QRect VisibilityLabelRect(ReferenceTarget* c, const QRect& rect)
{
    IParamBlock2* pb = BlockOf(c);
    const QString label = Label(pb);
    // The null rectangle contains no point and intersects no band, so an unlabelled control is
    // left with its main rectangle alone.
    if (label.isEmpty())
        return QRect();
    // The eye is the largest 1.2 : 1 box that fits, centred in rect. For 60 x 40 the first try is
    // 50 high, too tall, so it becomes 48 x 40. The label then starts 6 + 48 + 5 = 59 pixels from
    // the left edge.
    int eyeW = rect.width(), eyeH = qRound(eyeW / 1.2);
    if (eyeH > rect.height()) {
        eyeH = rect.height();
        eyeW = qRound(eyeH * 1.2);
    }
    const QFontMetrics fm = Metrics();
    const int th = fm.height();
    const int left = rect.left() + (rect.width() - eyeW) / 2 + eyeW + 5;
    const int top = rect.top() + (rect.height() - eyeH) / 2 + (eyeH - th) / 2;
    return QRect(left, top, fm.horizontalAdvance(label), th);
}

// A point (the hit test) or a band (the band selection) tested against a control's parts. The point finds an
// image by its frame or its icon, the band only by its icon; a slider's parts are wider for the point.
struct PointProbe {
    QPoint p;
    static constexpr bool kImageFrame = true;
    // ControlMeets reads this and kImageFrame at compile time. A new probe type must supply both,
    // along with Meets and MeetsRegions.
    static constexpr RegionsFn kSliderRegions = SliderPointRegions;
    bool Meets(const QRect& r) const { return r.contains(p); }
    bool MeetsRegions(RegionsFn fn, ReferenceTarget* c, const float pos[2], const float size[2]) const
    {
        return HitRegions(fn, c, pos, size, p, nullptr);
    }
};
struct BandProbe {
    QRect band;
    static constexpr bool kImageFrame = false;
    static constexpr RegionsFn kSliderRegions = SliderBandRegions;
    bool Meets(const QRect& r) const { return r.intersects(band); }
    bool MeetsRegions(RegionsFn fn, ReferenceTarget* c, const float pos[2], const float size[2]) const
    {
        return MeetRegions(fn, c, pos, size, band);
    }
};

// True when probe meets the control drawn in rect: groups, labels and images only in edit mode (by their label or
// icon, or their frame), a visibility control by its eye or its label, sliders and spinners by their parts, any
// other control by its rectangle.
template <class Probe>
bool ControlMeets(ReferenceTarget* control, const QRect& rect, const Probe& probe, bool editMode)
{
    UIControl* c = AsUIControl(control);
    if (!c)
        return false;
    const Class_ID cid = c->ClassID();
    // The frame is a strip reaching 8 pixels to either side of each edge. The inside of a group,
    // label or image is thus left out, and controls lying within it stay reachable.
    auto inFrame = [&] {
        for (const QRect& b : QUIPanelView::EdgeBands(rect, 8))
            if (probe.Meets(b))
                return true;
        return false;
    };
    // In use mode groups, labels and images report no hit, so HitTestControls goes on to the
    // controls with lower indices.
    if (cid == UIGROUP_CLASS_ID)
        return editMode && (probe.Meets(QUIPanelView::GroupLabelRect(c, rect)) || inFrame());
    if (cid == UILABEL_CLASS_ID)
        return editMode && (probe.Meets(QUIPanelView::LabelTextRect(c, rect, editMode)) || inFrame());
    if (cid == UIIMAGE_CLASS_ID)
        return editMode && (probe.Meets(QUIPanelView::ImageIconRect(rect)) || (Probe::kImageFrame && inFrame()));
    if (cid == UIVISIBILITY_CLASS_ID)
        return probe.Meets(rect) || probe.Meets(VisibilityLabelRect(c, rect));
    RegionsFn regions = nullptr;
    if (cid == UISLIDER_CLASS_ID)
        regions = Probe::kSliderRegions;
    else if (cid == UI2DSLIDER_CLASS_ID)
        regions = Slider2DRegions;
    else if (cid == UISPINNER_CLASS_ID)
        regions = SpinnerRegions;
    else if (cid == UI2DSPINNER_CLASS_ID)
        regions = Spinner2DRegions;
    if (!regions)
        return probe.Meets(rect);
    // The region builders need the position and size as floats, because they do their own
    // rounding. rect holds whole pixels only.
    float pos[2] = {0, 0}, size[2] = {0, 0};
    QUIPanelView::GetControlGeometry(c, pos, size);
    return probe.MeetsRegions(regions, c, pos, size);
}

}  // namespace

// Types 0 and 1 return view pixels, ready to use. Other types return a rectangle in the spinner's
// own frame, which the caller must rotate and move to pos.
QRect QUIPanelView::SpinnerBodyRect(const float pos[2], const float size[2], int type)
{
    const float w = size[0], h = size[1];
    if (type == 0 || type == 1) {
        float bw, bh;
        // The body keeps a ratio of 1.25 : 1, wide for type 0 and tall for type 1, and is centred.
        // A type 0 spinner of 200 x 40 gets a 50 x 40 body starting 75 pixels in.
        if (type == 0) {
            bw = std::min(std::fabs(w), 1.25f * std::fabs(h));
            bh = bw / 1.25f;
        } else {
            bh = std::min(std::fabs(h), 1.25f * std::fabs(w));
            bw = bh / 1.25f;
        }
        // The signs are put back so that the body stays inside a control with negative size: width
        // -200 gives sbw = -50 and an offset of -75, covering -75 to -125.
        const float sbw = w < 0 ? -bw : bw, sbh = h < 0 ? -bh : bh;
        const float p[2] = {pos[0] + (w - sbw) * 0.5f, pos[1] + (h - sbh) * 0.5f};
        const float z[2] = {sbw, sbh};
        return MakeControlQRect(p, z);
    }
    // The local x axis runs along the diagonal from pos, and the body is 0.8 of its length thick,
    // half on each side.
    const float L = std::sqrt(w * w + h * h);
    const float p[2] = {0, -0.4f * L};
    const float z[2] = {L, 0.8f * L};
    return MakeControlQRect(p, z);
}

std::array<QRect, 4> QUIPanelView::EdgeBands(const QRect& r, int d)
{
    // Each band is 2 * d thick and straddles its edge. For columns 10 to 109 and d = 8, the left
    // band covers 2 to 17 and the right one 102 to 117. The + 1 and - 1 terms make up for the
    // inclusive edges. Bands overlap at the corners.
    return {QRect(QPoint(r.left() - d, r.top() - d), QPoint(r.right() + d, r.top() + d - 1)),
            QRect(QPoint(r.right() + 1 - d, r.top() - d), QPoint(r.right() + d, r.bottom() + d)),
            QRect(QPoint(r.left() - d, r.bottom() + 1 - d), QPoint(r.right() + d, r.bottom() + d)),
            QRect(QPoint(r.left() - d, r.top() - d), QPoint(r.left() + d - 1, r.bottom() + d))};
}

QRect QUIPanelView::GroupLabelRect(ReferenceTarget* control, const QRect& rect)
{
    IParamBlock2* pb = BlockOf(control);
    if (!pb)
        return QRect();
    const QString label = Label(pb);
    if (label.isEmpty())
        return QRect();
    const QFontMetrics fm = Metrics();
    const int tw = fm.horizontalAdvance(label), th = fm.height();
    const int cx = rect.left() + rect.width() / 2;
    // Two pixels of padding on each side make the box tw + 4 wide, and two rows stay free above
    // the frame: top 100 with th = 16 gives rows 82 to 97.
    const int l = cx - tw / 2 - 2;
    return QRect(QPoint(l, rect.top() - 2 - th), QPoint(l + tw + 3, rect.top() - 3));
}

QRect QUIPanelView::LabelTextRect(ReferenceTarget* control, const QRect& rect, bool editMode)
{
    IParamBlock2* pb = BlockOf(control);
    if (!pb)
        return QRect();
    QString text = Label(pb);
    // A blank or whitespace-only label is measured by a placeholder in edit mode, so that it still
    // has a text area to grab.
    if (text.trimmed().isEmpty() && editMode)
        text = QStringLiteral("Empty Label");
    const QFontMetrics fm = Metrics();
    const int tw = fm.horizontalAdvance(text), th = fm.height();
    const int cx = rect.left() + rect.width() / 2, cy = rect.top() + rect.height() / 2;
    const int l = cx - tw / 2 - 2, t = cy - th / 2;
    return QRect(QPoint(l, t), QPoint(l + tw + 3, t + th - 1));
}

QRect QUIPanelView::ImageIconRect(const QRect& rect)
{
    // The icon is 30 panel units square whatever the image's size, so it can stick out of a small
    // image. At scale 1 it starts 7 pixels below the top edge, at scale 2 it is 60 pixels wide and
    // starts 15 below.
    const int q = int(30 * Scale());
    return QRect(rect.left() + rect.width() / 2 - q / 2, rect.top() + q / 4, q, q);
}

bool QUIPanelView::HitTestSlider(ReferenceTarget* c, const float pos[2], const float size[2], const QPoint& p,
                                 bool* onBody)
{
    return HitRegions(SliderPointRegions, c, pos, size, p, onBody);
}
bool QUIPanelView::HitTest2DSlider(ReferenceTarget* c, const float pos[2], const float size[2], const QPoint& p,
                                   bool* onBody)
{
    return HitRegions(Slider2DRegions, c, pos, size, p, onBody);
}
bool QUIPanelView::HitTestSpinner(ReferenceTarget* c, const float pos[2], const float size[2], const QPoint& p,
                                  bool* onBody)
{
    return HitRegions(SpinnerRegions, c, pos, size, p, onBody);
}
bool QUIPanelView::HitTest2DSpinner(ReferenceTarget* c, const float pos[2], const float size[2], const QPoint& p,
                                    bool* onBody)
{
    return HitRegions(Spinner2DRegions, c, pos, size, p, onBody);
}
bool QUIPanelView::IntersectsSlider(ReferenceTarget* c, const float pos[2], const float size[2], const QRect& band)
{
    return MeetRegions(SliderBandRegions, c, pos, size, band);
}
bool QUIPanelView::Intersects2DSlider(ReferenceTarget* c, const float pos[2], const float size[2], const QRect& band)
{
    return MeetRegions(Slider2DRegions, c, pos, size, band);
}
bool QUIPanelView::IntersectsSpinner(ReferenceTarget* c, const float pos[2], const float size[2], const QRect& band)
{
    return MeetRegions(SpinnerRegions, c, pos, size, band);
}
bool QUIPanelView::Intersects2DSpinner(ReferenceTarget* c, const float pos[2], const float size[2],
                                       const QRect& band)
{
    return MeetRegions(Spinner2DRegions, c, pos, size, band);
}

// Only decides between the two halves of the body, so the caller must already know that p is on
// it. Up is the right half for type 0, the upper half for type 1, and the half farther from pos
// along the diagonal otherwise.
bool QUIPanelView::IsSpinnerUpArrow(const QPoint& p, const float pos[2], const float size[2], int type)
{
    const float w = size[0], h = size[1];
    if (type == 0 || type == 1) {
        // This fit repeats the one in SpinnerBodyRect, so the 1.25 ratio must be changed in both
        // places. Here the centring offset is cut to whole pixels: 7.5 left over gives 3.
        float bw, bh;
        if (type == 0) {
            bw = std::min(std::fabs(w), 1.25f * std::fabs(h));
            bh = bw / 1.25f;
        } else {
            bh = std::min(std::fabs(h), 1.25f * std::fabs(w));
            bw = bh / 1.25f;
        }
        const float sbw = w < 0 ? -bw : bw, sbh = h < 0 ? -bh : bh;
        const float bp[2] = {pos[0] + float(int(w - sbw) / 2), pos[1] + float(int(h - sbh) / 2)};
        const float bz[2] = {sbw, sbh};
        const QRect b = MakeControlQRect(bp, bz);
        if (type == 0)
            return p.x() >= b.left() + b.width() / 2;
        return p.y() < b.top() + b.height() / 2;
    }
    const float L = std::sqrt(w * w + h * h);
    QTransform t;
    t.translate(pos[0], pos[1]);
    t.rotate(std::atan2(h, w) * kDegrees);
    // Mapping the point back into the spinner's frame reduces the test to one comparison along the
    // diagonal. A rotation with a shift can always be inverted.
    const QPointF local = t.inverted().map(QPointF(p));
    return local.x() >= L / 2;
}

bool QUIPanelView::HitTestControl(ReferenceTarget* control, const QRect& rect, const QPoint& p, bool editMode)
{
    return ControlMeets(control, rect, PointProbe{p}, editMode);
}

bool QUIPanelView::ControlIntersectsRect(ReferenceTarget* control, const QRect& rect, const QRect& band,
                                         bool editMode)
{
    return ControlMeets(control, rect, BandProbe{band}, editMode);
}

int QUIPanelView::HitTestControls(const QPoint& p) const
{
    UIPanel* panel = GetViewPanel();
    if (!panel || !panel->pblock)
        return -1;
    const bool edit = IsUIPanelTransforming();
    // Runs from the last control to the first, so the highest index wins where controls overlap.
    // Empty slots are skipped, and -1 means nothing was hit.
    for (int i = panel->pblock->Count(uip_uiControls) - 1; i >= 0; --i) {
        UIControl* c = panel->GetControl(i);
        if (!c)
            continue;
        if (HitTestControl(c, GetControlQRect(i), p, edit))
            return i;
    }
    return -1;
}

SelectionHit QUIPanelView::HitTestSelection(const QPoint& p, int* index) const
{
    // index is filled in both modes, and also when a handle is hit below. It then names the
    // control under the pointer, or -1 if there is none.
    const int i = HitTestControls(p);
    if (index)
        *index = i;
    if (!IsUIPanelTransforming())
        return kHitNone;
    const QRect b = GetSelectionBounds();
    // An empty selection gives the null rectangle, whose right edge lies left of its left edge, so
    // no handles are tested.
    if (b.left() <= b.right() && b.top() <= b.bottom()) {
        std::array<QRect, 8> handles;
        GetHandleRects(handles, b);
        for (int k = 0; k < 8; ++k) {
            // The middle handles of the top and bottom edges are left out when the selection is
            // narrower than 16 pixels. The next test does the same for the side handles and the
            // height.
            if ((k == 1 || k == 5) && b.width() < 16)
                continue;
            if ((k == 3 || k == 7) && b.height() < 16)
                continue;
            // Each handle is grown by 2 pixels on every side to make it easier to catch. Handles
            // run clockwise from the top left in the order of SelectionHit, so k + 2 is the enum
            // value: k = 3 gives kHitRight. The lower index wins where grown handles overlap.
            if (handles[k].adjusted(-2, -2, 2, 2).contains(p))
                return SelectionHit(k + 2);
        }
    }
    // Handles take precedence over controls. kHitMove is also returned for a control that is not
    // selected yet, so the caller has to look at index.
    return i >= 0 ? kHitMove : kHitNone;
}
