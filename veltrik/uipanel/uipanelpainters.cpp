// The control painters of the panel view: one per control class, each drawing one control into the frame image from
// its parameters (values at the current time) and the interaction state the view hands over. Texts are drawn with
// DrawContrastText, which picks light or dark per pixel from what is already painted under the glyphs.
#include "uipanel/uipanelpainters.h"

#include "uipanel/uicolors.h"
#include "uipanel/uiimagecache.h"
#include "uipanel/uipanelview.h"

#include <orvane/core.h>
#include <orvane/hostfile.h>

#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace UIPanelColors;

namespace {

// Degrees per radian (180 / pi). The painters compute arc sweeps and tilt angles in radians, while
// Qt's arcs and rotations take degrees.
constexpr double kDeg = 57.29577951308232;
const QColor kLightText(255, 255, 255);
const QColor kDarkText(63, 63, 63);

TimeValue Now() { return GetCOREInterface()->GetTime(); }
float Scale() { return OrvaneSDK::GetUIScaleFactor(-1); }
bool Has(IParamBlock2* pb, ParamID id) { return HasParam(pb, id); }
float F(IParamBlock2* pb, ParamID id, TimeValue t = 0) { return Has(pb, id) ? pb->GetFloat(id, t) : 0.0f; }
int I(IParamBlock2* pb, ParamID id, TimeValue t = 0) { return Has(pb, id) ? pb->GetInt(id, t) : 0; }
bool HasKey(IParamBlock2* pb) { return Has(pb, uic_has_key) && pb->GetInt(uic_has_key, Now()) != 0; }

// A missing parameter and a null string both come back as an empty QString, so callers need one
// isEmpty() test to decide whether there is text to draw.
QString Label(IParamBlock2* pb)
{
    const MCHAR* s = Has(pb, uic_label) ? pb->GetStr(uic_label, 0) : nullptr;
    return s ? QString::fromWCharArray(s) : QString();
}

QColor ControlColor(IParamBlock2* pb)
{
    // Without a colour parameter the control is painted mid grey: 0.5 * 255 = 127.5, which is cut
    // to 127 per channel.
    const Color c = Has(pb, uic_color) ? pb->GetColor(uic_color, 0) : Color(0.5f, 0.5f, 0.5f);
    // Truncated, then held to 0..255 before any integer is made (a stored 1e21 or NaN has none; NaN counts as 0).
    auto ch = [](float v) {
        const float s = v * 255.0f;
        // The test is written as !(s > 0) rather than s <= 0 because a comparison with NaN is
        // false; this way NaN takes the 0 branch and never reaches the int conversion.
        return !(s > 0.0f) ? 0 : (s >= 255.0f ? 255 : int(s));
    };
    return QColor(ch(c.r), ch(c.g), ch(c.b));
}

// Qt centres a stroke on its path. Moving the path in by half the pen width keeps the whole stroke
// inside r: with r 100 wide and w = 2 the path starts 1 px in and is 98 wide, so the outer edge of
// the stroke lies exactly on r.
QRectF Inset(const QRect& r, qreal w)
{
    QRectF f(r);
    return QRectF(f.left() + w / 2, f.top() + w / 2, f.width() - w, f.height() - w);
}

QPen Pen(const QColor& c, qreal w, Qt::PenCapStyle cap = Qt::SquareCap, Qt::PenJoinStyle join = Qt::BevelJoin)
{
    return QPen(QBrush(c), w, Qt::SolidLine, cap, join);
}

// The highlight border: selected, then hovered, then the plain border.
void Border(bool selected, bool hovered, QColor& c, int& w)
{
    if (selected) {
        c = GetSelectionHighlightLightColor();
        w = 2;
    } else if (hovered) {
        c = GetPreviewHighlightLightColor();
        w = 2;
    } else {
        c = uiborder;
        w = 1;
    }
}

// Averages each channel with a fixed grey of 68, giving the muted companion of a control colour:
// 200 becomes (200 + 68) / 2 = 134. The spinners and the 2D slider use it to set parts apart from
// the full colour.
QColor HalfMix(const QColor& c)
{
    return QColor((c.red() + 68) / 2, (c.green() + 68) / 2, (c.blue() + 68) / 2);
}

// The horizontal advance of a text in the painter's font. Labels and values repeat from frame to frame, so the
// advances are kept per font (a few thousand texts at most).
int Advance(QPainter& p, const QString& text)
{
    // One table for the current font, not one per font: the entries are keyed by text alone, so a
    // changed font key has to empty the table before a lookup. Without that, widths measured in
    // the old font would be returned. The statics have no lock, so calls must stay on one thread.
    static QString fontKey;
    static QHash<QString, int> advances;
    const QString key = p.font().key();
    if (key != fontKey || advances.size() > 4096) {
        advances.clear();
        fontKey = key;
    }
    auto it = advances.constFind(text);
    if (it != advances.constEnd())
        return *it;
    const int adv = p.fontMetrics().horizontalAdvance(text);
    advances.insert(text, adv);
    return adv;
}

// The box gets 4 px more than the measured advance, so centred glyphs have a little room. The
// painter's font must already be set, because both the advance and the height come from it.
QRect TextBox(QPainter& p, const QString& text, int left, int top)
{
    return QRect(left, top, Advance(p, text) + 4, p.fontMetrics().height());
}

void Text(QPainter& p, const QRect& box, const QString& text)
{
    PanelPainters::DrawContrastText(p, box, Qt::AlignCenter, text, kLightText, kDarkText);
}

// Centred text box above (label) / below (value) a body rectangle.
void TextsAbove(QPainter& p, IParamBlock2* pb, const QRect& b, const QString& value, int labelTop, int valueTop)
{
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The font has to be set before the metrics are taken and before Advance is called, otherwise
    // the boxes would be sized for whatever font the painter held before.
    QUIPanelView::SetPainterFont(p);
    const QFontMetrics fm = p.fontMetrics();
    const QString label = Label(pb);
    if (I(pb, uic_display_label) && !label.isEmpty()) {
        const int adv = Advance(p, label);
        Text(p, TextBox(p, label, b.left() + b.width() / 2 - adv / 2, labelTop - fm.height()), label);
    }
    if (I(pb, uic_display_value)) {
        const int adv = Advance(p, value);
        Text(p, TextBox(p, value, b.left() + b.width() / 2 - adv / 2, valueTop), value);
    }
}

QString Values2D(float x, float y) { return PanelPainters::ValueText2D(x, y); }

}  // namespace

namespace PanelPainters {

QString ValueText2D(float x, float y)
{
    return QString("[%1,%2]").arg(QUIPanelView::FormatValue(x), QUIPanelView::FormatValue(y));
}

// Fits the largest 1.25 : 1 body into the control's area and centres it; type 1 stands upright
// (height 1.25 times width), other types lie flat. Size 100 x 40 with type 0 gives width min(100,
// 50) = 50 and height 40, shifted right by (100 - 50) / 2 = 25.
QRect SpinnerBodyRect(const float pos[2], const float size[2], int type)
{
    float bw, bh;
    if (type == 1) {
        bh = std::min(std::fabs(size[1]), 1.25f * std::fabs(size[0]));
        bw = bh / 1.25f;
    } else {
        bw = std::min(std::fabs(size[0]), 1.25f * std::fabs(size[1]));
        bh = bw / 1.25f;
    }
    // The fit above uses absolute sizes; here the signs come back. A negative size means the
    // control extends left or up from pos, so the centring shift must be negative as well: width
    // -100 with a body of 50 moves pos by -25.
    const float sbw = size[0] < 0 ? -bw : bw, sbh = size[1] < 0 ? -bh : bh;
    const float p[2] = {pos[0] + float(int(size[0] - sbw) / 2), pos[1] + float(int(size[1] - sbh) / 2)};
    const float z[2] = {sbw, sbh};
    return QUIPanelView::MakeControlQRect(p, z);
}

namespace {
// The size of the last mask work image made (tests).
QSize lastWorkSize;
}  // namespace

QRect ContrastTextWorkRect(const QTransform& local, const QSize& box, const QRect& visible)
{
    // In floating point first: a box far larger than any image is cut down before it becomes whole pixels.
    const QRectF mapped = local.mapRect(QRectF(QPointF(0, 0), QSizeF(box)));
    // Both rectangles grow by 2 px so that antialiased edges and slight glyph overhang are not cut
    // off. A 100 x 20 box in an unrotated frame with a visible area of 50 x 50 at the origin gives
    // a work area from (-2, -2), 54 wide and 24 high.
    const QRectF cut = mapped.adjusted(-2, -2, 2, 2).intersected(QRectF(visible.adjusted(-2, -2, 2, 2)));
    // isEmpty() compares with <= 0 and so lets NaN through; the explicit finiteness checks are
    // needed because converting NaN or infinity to whole pixels has no defined result.
    if (cut.isEmpty() || !std::isfinite(cut.left()) || !std::isfinite(cut.top()) || !std::isfinite(cut.right()) ||
        !std::isfinite(cut.bottom()))
        return QRect();
    return cut.toAlignedRect();
}

QSize LastContrastTextWorkSize() { return lastWorkSize; }

namespace {

// The coverage of a text as drawn in a local frame: alpha per pixel (Format_Alpha8), placed at offset from the
// whole-pixel origin of the frame. Texts repeat from frame to frame, so masks are kept per text, font, flags, box
// size, rotation and sub-pixel origin.
struct GlyphMask {
    QImage alpha;
    QPoint offset;
};

// Looks the mask up by its full set of inputs and draws it on a miss. The returned reference
// points into the hash, and a later insert or clear can invalidate it, so the caller has to finish
// with it before calling again.
const GlyphMask& MaskFor(QPainter& p, const QSize& size, int flags, const QString& text, const QTransform& local,
                         const QRect& visible)
{
    static QHash<QByteArray, GlyphMask> cache;
    static qsizetype bytes = 0;
    const QRect area = ContrastTextWorkRect(local, size, visible);
    // The raw bytes of this struct form part of the key, so it must have no padding: six doubles
    // followed by eight ints fill 80 bytes without gaps where int is 4 bytes. A new member that
    // leaves a gap would put undefined bytes into the key and make equal texts miss.
    struct Numbers {
        double m[6];
        int flags, w, h, hints;
        int ax, ay, aw, ah;
    } n{{local.m11(), local.m12(), local.m21(), local.m22(), local.dx(), local.dy()},
        flags, size.width(), size.height(),
        int(p.renderHints() & (QPainter::Antialiasing | QPainter::TextAntialiasing)),
        area.x(), area.y(), area.width(), area.height()};
    QByteArray key(reinterpret_cast<const char*>(&n), sizeof n);
    key += p.font().key().toUtf8();
    // The zero byte separates the font key from the text bytes, so that no tail of one can be read
    // as the start of the other.
    key += '\0';
    key += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // Cleared before the new mask is inserted, never after, so the entry about to be returned
    // survives. The count limit is needed beside the byte limit because empty masks add nothing to
    // bytes but still occupy entries.
    if (cache.size() > 2048 || bytes > 32 * 1024 * 1024) {
        cache.clear();
        bytes = 0;
    }
    GlyphMask g;
    // Set on a cache miss only; a hit leaves the size of the previous work image in place.
    lastWorkSize = area.size();
    // A text that lies wholly out of view is stored with a null mask. That spares creating an
    // image of no size, and repeated frames find the entry at once; DrawContrastText draws nothing
    // for a null mask.
    if (area.isEmpty())
        return *cache.insert(key, g);
    const QRectF box(QPointF(0, 0), QSizeF(size));
    QImage work(area.size(), QImage::Format_ARGB32_Premultiplied);
    work.fill(Qt::transparent);
    QRect drawn;
    {
        QPainter m(&work);
        // Qt applies the left factor first: the text is placed by local, then shifted in device
        // pixels so that the top-left corner of area falls on pixel (0, 0) of the work image.
        m.setTransform(local * QTransform::fromTranslate(-area.left(), -area.top()));
        m.setFont(p.font());
        // The pen colour does not matter as long as it is opaque. On a transparent image the alpha
        // channel ends up as the glyph coverage, and the conversion to Alpha8 keeps nothing else.
        m.setPen(Qt::white);
        // Both hints are copied from the target painter because they change the coverage; that is
        // also why they are part of the key.
        m.setRenderHint(QPainter::TextAntialiasing, p.testRenderHint(QPainter::TextAntialiasing));
        m.setRenderHint(QPainter::Antialiasing, p.testRenderHint(QPainter::Antialiasing));
        // drawn receives the bounding box of the laid-out text in local coordinates. It can be
        // much smaller than the box, as with a short word in a large label, and it decides how
        // much of the work image is worth keeping.
        m.drawText(box.toRect(), flags, text, &drawn);
    }
    // Keep only the part the glyphs can cover.
    const QRectF drawnMapped = local.mapRect(QRectF(drawn)).intersected(QRectF(area));
    // The mapped bounds get 1 px on each side for antialiasing spill, are held to area so that the
    // copy stays within the image, and are then moved from frame coordinates to work image
    // coordinates.
    const QRect used = drawnMapped.isEmpty()
                           ? QRect()
                           : drawnMapped.toAlignedRect().adjusted(-1, -1, 1, 1).intersected(area).translated(
                                 -area.topLeft());
    if (used.isEmpty())
        return *cache.insert(key, g);
    // used is relative to the work image, so adding the corner of area turns it back into a
    // position relative to the frame's whole-pixel origin, which is what the caller needs for
    // placing the mask.
    g.offset = area.topLeft() + used.topLeft();
    g.alpha = work.copy(used).convertToFormat(QImage::Format_Alpha8);
    bytes += g.alpha.sizeInBytes();
    return *cache.insert(key, g);
}

}  // namespace

// Draws in two stages: MaskFor supplies the glyph coverage, then the loop blends one of the two
// colours into each covered pixel. The loop writes into the image memory directly, so the
// painter's pen, opacity and composition mode have no effect on the result.
void DrawContrastText(QPainter& p, const QRect& rect, int flags, const QString& text, const QColor& onDark,
                      const QColor& onLight)
{
    // The pixels underneath must be readable, so the painter has to work on a QImage. On another
    // device, such as a pixmap or a widget, the function returns without drawing.
    auto* image = dynamic_cast<QImage*>(p.device());
    if (!image || image->isNull() || text.isEmpty() || rect.isEmpty())
        return;
    // The loop reads and writes 32-bit pixels laid out as 0xAARRGGBB. These three formats share
    // that layout; others would be misread.
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_ARGB32 &&
        image->format() != QImage::Format_RGB32)
        return;
    // The box's frame: its top-left corner at the origin, split into whole device pixels and the rest.
    const QTransform T = QTransform::fromTranslate(rect.left(), rect.top()) * p.worldTransform();
    // floor, not truncation, keeps the remainder in 0..1 for negative positions too: 10.25 splits
    // into 10 and 0.25, and -0.25 into -1 and 0.75. Since only the remainder goes into the mask
    // key, a fully visible text moved by whole pixels reuses its mask.
    const int ix = int(std::floor(T.dx())), iy = int(std::floor(T.dy()));
    const QTransform local(T.m11(), T.m12(), T.m21(), T.m22(), T.dx() - ix, T.dy() - iy);
    // Only the part of the box that can reach the image (and the painter's clip) is drawn: a label as large as the
    // panel allows costs what the view shows, not what the label covers.
    QRect visible = image->rect();
    if (p.hasClipping())
        visible &= p.worldTransform().mapRect(p.clipBoundingRect()).toAlignedRect();
    // The visible area is moved into the frame of the box, the coordinate system in which MaskFor
    // and ContrastTextWorkRect work.
    const GlyphMask& g = MaskFor(p, rect.size(), flags, text, local, visible.translated(-ix, -iy));
    if (g.alpha.isNull())
        return;
    const QRect placed(QPoint(ix, iy) + g.offset, g.alpha.size());
    // Keeps the rows and columns below within the image. What is cut off on the left or top is
    // skipped in the mask through mx and my: a mask placed at x = -5 starts at image column 0 with
    // mx = 5.
    const QRect R = placed.intersected(image->rect());
    if (R.isEmpty())
        return;
    const int rw = R.width(), rh = R.height(), left = R.left(), top = R.top();
    const int mx = left - placed.left(), my = top - placed.top();
    const int dr = onDark.red(), dg = onDark.green(), db = onDark.blue();
    const int lr = onLight.red(), lg = onLight.green(), lb = onLight.blue();
    for (int y = 0; y < rh; ++y) {
        const uchar* mrow = g.alpha.constScanLine(my + y) + mx;
        quint32* row = reinterpret_cast<quint32*>(image->scanLine(top + y)) + left;
        for (int x = 0; x < rw; ++x) {
            const int a = mrow[x];
            if (a == 0)
                continue;
            const quint32 px = row[x];
            const int r = int((px >> 16) & 0xFF), gg = int((px >> 8) & 0xFF), b = int(px & 0xFF);
            // Weighted brightness in integers. The weights add up to 1000 while the shift divides
            // by 1024, so white yields 249 and a plain grey counts as light from 133 upwards
            // (133000 >> 10 = 129). The test runs per pixel, so one glyph can change colour where
            // it crosses an edge.
            const bool light = ((215 * r + 715 * gg + 70 * b) >> 10) > 128;
            const int cr = light ? lr : dr, cg = light ? lg : dg, cb = light ? lb : db;
            const int na = 255 - a;
            // Linear blend by coverage, with the result made opaque. Over a grey of 200 the text
            // colour 63 is chosen; at coverage 128 the channel becomes (127 * 200 + 128 * 63) /
            // 255 = 131.
            row[x] = 0xFF000000u | quint32(((na * r + a * cr) / 255) << 16) |
                     quint32(((na * gg + a * cg) / 255) << 8) | quint32((na * b + a * cb) / 255);
        }
    }
}

// Marks the four corners of a keyed control with L-shaped strokes that lie on its border, so
// penWidth should be the width the border was drawn with.
void DrawKeyCorners(QPainter& p, const QRect& rect, const QColor& colour, int penWidth, int cornerLength)
{
    const QRectF r = Inset(rect, penWidth);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Pen(colour, penWidth));
    const qreal L = int(Scale() * cornerLength);
    // Each arm stops at half the side, so on a small control the arms of neighbouring corners meet
    // in the middle instead of overlapping: a path 8 px wide allows at most 4 px per arm.
    const qreal lx = std::min(r.width() * 0.5, L), ly = std::min(r.height() * 0.5, L);
    const qreal l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
    p.drawLine(QPointF(l, t), QPointF(l + lx, t));
    p.drawLine(QPointF(l, t), QPointF(l, t + ly));
    p.drawLine(QPointF(rr, t), QPointF(rr - lx, t));
    p.drawLine(QPointF(rr, t), QPointF(rr, t + ly));
    p.drawLine(QPointF(rr, b), QPointF(rr - lx, b));
    p.drawLine(QPointF(rr, b), QPointF(rr, b - ly));
    p.drawLine(QPointF(l, b), QPointF(l + lx, b));
    p.drawLine(QPointF(l, b), QPointF(l, b - ly));
}

// Buttons, pickers and the generic control: a filled box with the label centred.
enum class ButtonKind { Generic, Action, Toggle, Picker };

// Shared painter of the four box-like controls, in the order fill, border, key marks, label.
// Actions and toggles show hover and press in the fill and use the border for selection alone;
// pickers and generic controls keep their own colour and show hover in the border.
static void DrawButtonLike(QPainter& p, IParamBlock2* pb, ButtonKind kind, const QRect& rect, bool selected,
                           bool hovered, bool pressed)
{
    const QColor C = ControlColor(pb);
    QColor F = C, outline;
    int w = 1;
    const float s = Scale();
    if (kind == ButtonKind::Action || kind == ButtonKind::Toggle) {
        // The state is read at the current time, so an animated toggle changes its look as the
        // time slider moves.
        const bool on = kind == ButtonKind::Toggle && Has(pb, uic_state) && pb->GetInt(uic_state, Now()) != 0;
        // The order sets the priority: pressed, or on for a toggle, beats hover. A toggle that is
        // on therefore looks the same whether or not the mouse is over it.
        if (kind == ButtonKind::Action && pressed)
            F = GetPressedButtonDarkColor();
        else if (kind == ButtonKind::Toggle && (pressed || on))
            F = pressedButton;
        else if (hovered)
            F = hilight;
        outline = selected ? GetSelectionHighlightLightColor() : uiborder;
        w = selected ? 2 : 1;
    } else {
        Border(selected, hovered, outline, w);
    }
    const bool roundPicker = kind == ButtonKind::Picker && I(pb, uic_type) != 0;
    if (kind == ButtonKind::Generic) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(rect, F);
        p.setPen(Pen(outline, w));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect);
    } else if (kind == ButtonKind::Picker && !roundPicker) {
        // The square fill is done without antialiasing so that it covers whole pixels up to the
        // edge; the smooth border is then laid over it.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillRect(rect, F);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Pen(outline, w));
        p.setBrush(Qt::NoBrush);
        p.drawRect(Inset(rect, w));
    } else {
        int radius = int(s * 3);
        // A round picker gets half its shorter side as radius, up to 30 scaled pixels. At scale 1
        // a 100 x 40 picker has radius 20 and so fully round ends, while a 200 x 100 one stops at
        // 30.
        if (roundPicker)
            radius = std::min({rect.height() / 2, rect.width() / 2, int(s * 30)});
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Pen(outline, w));
        p.setBrush(F);
        p.drawRoundedRect(Inset(rect, w), radius, radius, Qt::AbsoluteSize);
    }
    // The mark colour is derived from what lies under it: the state-dependent fill for a toggle,
    // the control colour for a picker. Round pickers are left out because the marks are straight
    // lines made for square corners.
    if (HasKey(pb)) {
        if (kind == ButtonKind::Toggle)
            DrawKeyCorners(p, rect, GetKeyMarkColor(F), w, 6);
        else if (kind == ButtonKind::Picker && !roundPicker)
            DrawKeyCorners(p, rect, GetKeyMarkColor(C), w, 2);
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The fill F is one known colour, so a single contrast colour for the whole label is enough
    // and plain drawText serves in place of the per-pixel DrawContrastText.
    p.setPen(GetContrastTextColor(F, hovered));
    QUIPanelView::SetPainterFont(p);
    p.setBrush(Qt::NoBrush);
    p.drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, Label(pb));
}

void DrawGenericControl(QPainter& p, IParamBlock2* pb, const QRect& r, bool selected, bool hovered)
{
    DrawButtonLike(p, pb, ButtonKind::Generic, r, selected, hovered, false);
}
void DrawPicker(QPainter& p, IParamBlock2* pb, const QRect& r, bool selected, bool hovered)
{
    DrawButtonLike(p, pb, ButtonKind::Picker, r, selected, hovered, false);
}
void DrawToggle(QPainter& p, IParamBlock2* pb, const QRect& r, bool selected, bool hovered, bool pressed)
{
    DrawButtonLike(p, pb, ButtonKind::Toggle, r, selected, hovered, pressed);
}
void DrawAction(QPainter& p, IParamBlock2* pb, const QRect& r, bool selected, bool hovered, bool pressed)
{
    DrawButtonLike(p, pb, ButtonKind::Action, r, selected, hovered, pressed);
}

void DrawGroup(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool transforming)
{
    // A selected group is highlighted in transform mode only; outside it, a selected group looks
    // like an unselected one.
    const bool hi = selected && transforming;
    const QColor outline = hi ? GetSelectionHighlightLightColor() : text_dark;
    const int w = hi ? 2 : 1;
    const int radius = int(Scale() * 3);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = Inset(rect, w);
    p.setBrush(Qt::NoBrush);
    // The first outline, in the background colour and shifted by (1, 1), acts as a relief line. It
    // must come first so that the real outline covers it where the two cross.
    p.setPen(Pen(background, w));
    p.drawRoundedRect(r.translated(1, 1), radius, radius);
    p.setPen(Pen(outline, w));
    p.drawRoundedRect(r, radius, radius);
    const QString label = Label(pb);
    if (!label.isEmpty()) {
        p.setRenderHint(QPainter::TextAntialiasing, true);
        QUIPanelView::SetPainterFont(p);
        const QFontMetrics fm = p.fontMetrics();
        const int adv = Advance(p, label);
        // The title stands outside the frame, its box ending 2 px above the top edge. The 2 px
        // taken off the left balance the 4 px added to the width, so the text stays centred on the
        // group.
        const QRect box(rect.left() + rect.width() / 2 - adv / 2 - 2, rect.top() - 2 - fm.height(), adv + 4,
                        fm.height());
        DrawContrastText(p, box, Qt::AlignCenter, label, kLightText, kDarkText);
    }
}

void DrawLabel(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool transforming)
{
    QString text = Label(pb);
    QColor onDark = kLightText, onLight = kDarkText;
    // A label without visible text would be impossible to find while editing, so transform mode
    // shows a placeholder in colours of its own. Outside that mode a blank label draws nothing.
    if (text.trimmed().isEmpty() && transforming) {
        text = QStringLiteral("Empty Label");
        onDark = ScaleColor(white, 0.64f);
        onLight = ScaleColor(kDarkText, 1.5f);
    }
    if (selected && transforming) {
        p.setRenderHint(QPainter::Antialiasing, false);
        QPen pen = Pen(GetSelectionHighlightLightColor(), 1.0);
        pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Without antialiasing, drawRect with a 1 px pen covers one pixel more than the given
        // width and height; the shortened rectangle keeps the dashed frame within the control.
        p.drawRect(rect.adjusted(0, 0, -1, -1));
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    QUIPanelView::SetPainterFont(p);
    if (!text.trimmed().isEmpty())
        DrawContrastText(p, rect, Qt::AlignCenter | Qt::TextWordWrap, text, onDark, onLight);
}

// Fits a 1.2 : 1 box into the control and centres it. A 120 x 120 control gives a 120 x 100 eye,
// 10 px down; for 60 x 30 the wanted height of 50 does not fit, so the height becomes 30 and the
// width 36, 12 px in from the left.
QRect VisibilityEyeRect(const QRect& rect)
{
    const int W = rect.width(), H = rect.height();
    int eh = qRound(W / 1.2f), ew = W;
    if (H < eh) {
        eh = H;
        ew = qRound(H * 1.2f);
    }
    return QRect(rect.left() + (W - ew) / 2, rect.top() + (H - eh) / 2, ew, eh);
}

void DrawVisibility(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool hovered)
{
    // A control without a state parameter is drawn as visible, with the open eye.
    const bool visible = Has(pb, uic_state) ? pb->GetInt(uic_state, Now()) != 0 : true;
    const QColor dark(49, 49, 49), light(208, 208, 208);
    QColor outline;
    int w;
    Border(selected, hovered, outline, w);
    const QRect eye = VisibilityEyeRect(rect);
    const qreal left = eye.left(), top = eye.top(), ew = eye.width(), eh = eye.height();
    const qreal right = left + ew, bottom = top + eh, mid = top + eh * 0.5;
    QPainterPath path(QPointF(left, mid));
    // The control points lie on the top and bottom edges, but such a curve reaches three quarters
    // of the way to them. In an eye 40 px high each lid rises 15 px from the middle line, which
    // leaves room for the pupil below.
    path.cubicTo(QPointF(left + 0.33 * ew, top), QPointF(left + 0.66 * ew, top), QPointF(right, mid));
    path.cubicTo(QPointF(left + 0.66 * ew, bottom), QPointF(left + 0.33 * ew, bottom), QPointF(left, mid));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(path, visible ? light : dark);
    p.strokePath(path, Pen(outline, w));
    if (visible) {
        // For an eye 40 px high the pupil radius is 0.27 * 40 = 10.8, rounded to 11, and the glint
        // radius is 3. The glint starts at the pupil's middle column and a quarter of the way
        // down, so it sits in the upper right part.
        const int r = qRound(eh * 0.27);
        const QRect pupil(int(left) + int(ew) / 2 - r, int(top) + int(eh) / 2 - r, 2 * r, 2 * r);
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        p.drawEllipse(pupil);
        const int r2 = qRound(r * 0.3);
        p.setBrush(light);
        p.drawEllipse(QRect(pupil.left() + r, pupil.top() + r / 2, 2 * r2, 2 * r2));
    }
    const QString label = Label(pb);
    if (!label.isEmpty()) {
        p.setRenderHint(QPainter::TextAntialiasing, true);
        QUIPanelView::SetPainterFont(p);
        const QFontMetrics fm = p.fontMetrics();
        // The label begins 4 px to the right of the eye and is as wide as its text, so it can
        // extend beyond the control's rectangle.
        const QRect box(int(right) + 4, int(top) + (int(eh) - fm.height()) / 2, Advance(p, label),
                        fm.height());
        DrawContrastText(p, box, Qt::AlignLeft | Qt::AlignVCenter, label, kLightText, kDarkText);
    }
}

// Largest rectangle with the picture's proportions, centred in rect. A 200 x 100 picture in a 50 x
// 50 control is shown at 50 x 25, moved down by 25 / 2 = 12 px.
QRect FitImageRect(const QSize& image, const QRect& rect)
{
    const QSize t = image.scaled(rect.size(), Qt::KeepAspectRatio);
    return QRect(rect.left() + (rect.width() - t.width()) / 2, rect.top() + (rect.height() - t.height()) / 2,
                 t.width(), t.height());
}

void DrawImage(QPainter& p, IParamBlock2* pb, const QRect& rect, bool selected, bool transforming, QUIPanelView* view)
{
    const MCHAR* file = Has(pb, uic_image) ? pb->GetStr(uic_image, 0) : nullptr;
    const QString path = file ? QString::fromWCharArray(file) : QString();
    if (!path.isEmpty()) {
        // Decoded once at the size the control shows it (the cache keeps it under the file path).
        QSize original;
        const QPixmap pix = PanelPicture(file, QSize(std::abs(rect.width()), std::abs(rect.height())), original, view);
        if (!pix.isNull() && !original.isEmpty()) {
            GetUIImageCacheWatcher()->Watch(path, view);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            // The target rectangle comes from the original picture size, not from the cached
            // pixmap, whose rounded size could alter the proportions slightly. The pixmap is then
            // stretched over whatever that rectangle is.
            p.drawPixmap(QRectF(FitImageRect(original, rect)), pix, QRectF(pix.rect()));
        }
    }
    if (selected && transforming) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Pen(GetSelectionHighlightLightColor(), 2.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect);
    }
    if (transforming) {
        // Outline of a four-headed move arrow around the origin, reaching 0.5 in each direction,
        // so that multiplying by m gives an arrow m pixels across.
        static const float pts[24][2] = {
            {-0.1f, 0.1f}, {-0.1f, 0.3f}, {-0.2f, 0.3f}, {0, 0.5f}, {0.2f, 0.3f}, {0.1f, 0.3f},
            {0.1f, 0.1f}, {0.3f, 0.1f}, {0.3f, 0.2f}, {0.5f, 0}, {0.3f, -0.2f}, {0.3f, -0.1f},
            {0.1f, -0.1f}, {0.1f, -0.3f}, {0.2f, -0.3f}, {0, -0.5f}, {-0.2f, -0.3f}, {-0.1f, -0.3f},
            {-0.1f, -0.1f}, {-0.3f, -0.1f}, {-0.3f, -0.2f}, {-0.5f, 0}, {-0.3f, 0.2f}, {-0.3f, 0.1f}};
        // At scale 1 the arrow is 30 px wide, centred horizontally, and its centre lies 7 + 15 =
        // 22 px below the top edge, which leaves a gap of about 7 px above it.
        const int m = int(Scale() * 30);
        const int cx = rect.left() + (rect.width() / 2 - m / 2) + m / 2;
        const int cy = rect.top() + m / 4 + m / 2;
        QPolygon poly;
        for (const auto& pt : pts)
            poly << QPoint(qRound(double(pt[0]) * m + cx), qRound(double(pt[1]) * m + cy));
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setBrush(text_light);
        p.setPen(Pen(text_dark, 1.0));
        p.drawPolygon(poly, Qt::OddEvenFill);
    }
}

// ---------------------------------------------------------------- value controls

void DrawSlider(QPainter& p, IParamBlock2* pb, const float pos[2], const float size[2], const QRect& rect,
                bool selected, bool hovered, bool dragging, float dragValue, bool knobHovered)
{
    (void)rect;
    // During a drag the value handed over by the view replaces the stored parameter, so the knob
    // and the number follow the drag value.
    const float v = dragging ? dragValue : F(pb, uic_value, Now());
    const float mn = F(pb, uic_value_min), mx = F(pb, uic_value_max);
    // Equal limits would divide by zero, so the knob then rests at the minimum. A reversed range
    // works: value 2 in 10..0 gives (2 - 10) / (0 - 10) = 0.8. The clamp affects the knob alone;
    // the text shows v as it is.
    const float t = mx == mn ? 0.0f : std::clamp((v - mn) / (mx - mn), 0.0f, 1.0f);
    const float R = std::max(0.0f, Scale() * F(pb, uic_joystick_radius));
    const float D = std::round(2 * R);
    const int type = I(pb, uic_type);
    const QColor C = ControlColor(pb);
    const float X = std::round(pos[0]), Y = std::round(pos[1]), W = std::round(size[0]), H = std::round(size[1]);
    QColor outline;
    int w;
    Border(selected, hovered, outline, w);
    // Extra width of the outer stroke. With D = 12 the outer stroke is 12 or 14 px and the inner
    // one D - 2 = 10, which leaves a rim of 1 px normally and 2 px when selected or hovered.
    const float bw = (selected || hovered) ? 2.0f : 0.0f;
    QPointF P0, P1, V;
    float dx = 0, dy = 0;
    // A line of odd width is sharp when its centre lies in the middle of a pixel, one of even
    // width when it lies on a pixel boundary. A width of 13 at position 20.3 is therefore centred
    // on 20.5, a width of 12 on 20.
    auto line = [&](float m) {
        return (int(std::round(bw + D)) % 2 != 0) ? std::floor(m) + 0.5f : std::round(m);
    };
    float lineC = 0;
    if (type == 1) {
        const float r = H < 0 ? -R : R;
        lineC = line(X + W / 2);
        // Image y grows downwards, so for a positive height the minimum sits at the bottom and V
        // points up. With Y = 0, H = 100 and R = 10, P0 is at 90, P1 at 10, and t = 0.5 puts the
        // knob at 90 - 40 = 50.
        P0 = QPointF(lineC, std::round(Y + H - r));
        P1 = QPointF(lineC, std::round(Y + r));
        V = QPointF(0, (2 * r - H) * t);
    } else if (type == 2) {
        float len = std::sqrt(W * W + H * H);
        if (len == 0)
            len = 1;
        // Pulls both ends in by R along the diagonal, so the round caps stay near the corners of
        // the area. For W = 30, H = 40 and R = 5 the length is 50, the inset (3, 4), and V spans
        // (24, 32).
        dx = W * R / len;
        dy = H * R / len;
        P0 = QPointF(X + dx, Y + dy);
        P1 = QPointF(X + W - dx, Y + H - dy);
        V = QPointF((W - 2 * dx) * t, (H - 2 * dy) * t);
    } else {
        const float r = W < 0 ? -R : R;
        lineC = line(Y + H / 2);
        P0 = QPointF(std::round(X + r), lineC);
        P1 = QPointF(std::round(X + W - r), lineC);
        V = QPointF((W - 2 * r) * t, 0);
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(outline, bw + D, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(P0, P1);
    // The key marks go between the outer and inner strokes: the discs are as wide as the outer
    // stroke, and the inner strokes then cover their middle, so only a coloured rim around the two
    // ends stays visible.
    if (HasKey(pb)) {
        p.setPen(Qt::NoPen);
        p.setBrush(GetKeyMarkColor(C));
        const qreal d = bw + D;
        p.drawEllipse(P0, d / 2, d / 2);
        p.drawEllipse(P1, d / 2, d / 2);
        p.setBrush(Qt::NoBrush);
    }
    const QPointF K = P0 + V;
    // The part up to the value has the full colour, the rest a colour mixed with the background.
    // The round caps of the two strokes overlap at K, which the knob, drawn last, hides.
    p.setPen(Pen(C, D - 2, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(P0, K);
    p.setPen(Pen(AverageColors(C, background), D - 2, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(K, P1);
    p.setBrush(dragging ? button : (hovered && knobHovered ? AverageColors(trackbarSelKeys, button) : trackbarSelKeys));
    p.setPen(Pen(shadow, 1.0));
    p.drawEllipse(K, R, R);

    p.setRenderHint(QPainter::TextAntialiasing, true);
    QUIPanelView::SetPainterFont(p);
    const QFontMetrics fm = p.fontMetrics();
    const int h = fm.height();
    const QString label = Label(pb);
    const QString value = QUIPanelView::FormatValue(v);
    const bool showLabel = I(pb, uic_display_label) && !label.isEmpty(), showValue = I(pb, uic_display_value);
    // Draws a text in a turned frame with its zero at origin; top moves the box across the reading
    // direction. DrawContrastText reads the painter's transform, so the turned text still gets its
    // per-pixel contrast. save and restore keep the rotation from reaching later drawing.
    auto drawAt = [&](const QString& s, QPointF origin, qreal angle, qreal top) {
        const int adv = Advance(p, s);
        p.save();
        p.translate(origin);
        p.rotate(angle);
        Text(p, QRect(-adv / 2, int(top), adv + 4, h), s);
        p.restore();
    };
    if (type == 1) {
        // After a clockwise turn of 90 degrees, the frame's upward direction points to the right
        // on screen. A box starting at -h thus puts the label to the right of the track, and one
        // starting at 0 puts the value to the left.
        const int cy = int(std::round(Y + H / 2));
        if (showLabel)
            drawAt(label, QPointF(int(lineC) + int(R), cy), 90, -h);
        if (showValue)
            drawAt(value, QPointF(int(lineC) - int(R), cy), 90, 0);
    } else if (type == 2) {
        auto frame = [&](float px, float py, float pw, float ph, QPointF& c, qreal& a) {
            float len = std::sqrt(pw * pw + ph * ph);
            if (len == 0)
                len = 1;
            const float ddx = pw * R / len, ddy = ph * R / len;
            a = std::atan2(ph, pw) * 180.0f / 3.1415927f;
            c = QPointF(px + pw / 2, py + ph / 2);
            // Text that would stand on its head is turned by half a circle, and the offset of
            // length R across the track changes sign with it. A slider dragged out to the left
            // (180 degrees) thus reads at 0 degrees with its label still above the track.
            if (a > 90 || a < -90) {
                a -= 180;
                c += QPointF(-ddy, ddx);
            } else {
                c += QPointF(ddy, -ddx);
            }
        };
        QPointF c;
        qreal a;
        if (showLabel) {
            frame(X, Y, W, H, c, a);
            drawAt(label, c, a, -h);
        }
        if (showValue) {
            frame(pos[0], pos[1], size[0], size[1], c, a);
            // The origin lies R above the centre line in the turned frame, so the value starts 3.5
            // R below that line; with R = 6, that is 27 - 6 = 21 px.
            drawAt(value, c, a, int(4.5f * R));
        }
    } else {
        const int cx = int(std::round(X + W / 2));
        if (showLabel) {
            const int adv = Advance(p, label);
            Text(p, QRect(cx - adv / 2, int(lineC) - int(R) - 2 - h, adv + 4, h), label);
        }
        if (showValue) {
            const int adv = Advance(p, value);
            Text(p, QRect(cx - adv / 2, int(lineC) + int(R) + 2, adv + 4, h), value);
        }
    }
}

// Marks a keyed spinner with straight brackets at the two corners of its square end and short arcs
// at the two of its rounded end. orientation is 0 for horizontal, 1 for vertical and 2 for the
// turned form, where rect is given in the turned frame.
void DrawSpinnerKeyMarks(QPainter& p, const QRectF& rect, const float size[2], int orientation, const QColor& colour,
                         int penWidth)
{
    const QRectF r(rect.left() + penWidth / 2.0, rect.top() + penWidth / 2.0, rect.width() - penWidth,
                   rect.height() - penWidth);
    const qreal len = std::max(1.0, std::min(std::min(r.width(), r.height()) * 0.5, 6.0 * Scale()));
    const qreal L = orientation == 1 ? rect.height() : rect.width();
    // The same rule as the corner radius in DrawSpinner, 0.2 of the length and at least 1. The two
    // must change together, or the arcs would leave the rounded corners.
    const int rad = std::max(1, int(L * 0.2));
    const int d = 2 * rad;
    // Turns an arc length of 1.5 * len into degrees, limited to the quarter circle of a corner. A
    // 50 x 40 horizontal spinner at scale 1 has len = 6 and rad = 10, so the sweep is 0.9 radians
    // or about 51.6 degrees.
    const qreal sweep = std::min(90.0, (1.5 * len / rad) * kDeg);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Pen(colour, penWidth));
    p.setBrush(Qt::NoBrush);
    auto bracket = [&](QPointF c, qreal sx, qreal sy) {
        p.drawLine(c, c + QPointF(sx * len, 0));
        p.drawLine(c, c + QPointF(0, sy * len));
    };
    // m is the middle of the arc in Qt's counter-clockwise degrees: 45 is the top right corner,
    // 135 top left, 225 bottom left and 315 bottom right. Starting at m - sweep / 2 centres the
    // mark on the corner.
    auto arc = [&](int m) {
        QRectF sq;
        switch (m) {
        case 45: sq = QRectF(r.right() - d, r.top(), d, d); break;
        case 315: sq = QRectF(r.right() - d, r.bottom() - d, d, d); break;
        case 135: sq = QRectF(r.left(), r.top(), d, d); break;
        default: sq = QRectF(r.left(), r.bottom() - d, d, d); break;
        }
        QPainterPath path;
        path.arcMoveTo(sq, m - sweep / 2);
        path.arcTo(sq, m - sweep / 2, sweep);
        p.drawPath(path);
    };
    int a1, a2;
    // Chooses the corners by the same size signs that DrawSpinner uses for its radii. The last
    // branch, with the square end on the left, also serves the turned form, whose frame always
    // runs from the square end to the rounded one.
    if (orientation == 1) {
        if (size[1] >= 0) {
            bracket(r.bottomLeft(), 1, -1);
            bracket(r.bottomRight(), -1, -1);
            a1 = 135;
            a2 = 45;
        } else {
            bracket(r.topLeft(), 1, 1);
            bracket(r.topRight(), -1, 1);
            a1 = 225;
            a2 = 315;
        }
    } else if (orientation == 0 && size[0] < 0) {
        bracket(r.topRight(), -1, 1);
        bracket(r.bottomRight(), -1, -1);
        a1 = 135;
        a2 = 225;
    } else {
        bracket(r.topLeft(), 1, 1);
        bracket(r.bottomLeft(), 1, -1);
        a1 = 45;
        a2 = 315;
    }
    arc(a1);
    arc(a2);
}

// The body has a rounded half and a square half; PaintControl passes the up press as roundedHeld
// and the down press as squareHeld. Types 0 and 1 are drawn upright in a fitted rectangle and
// return early, other types are drawn in a frame turned along the size vector.
void DrawSpinner(QPainter& p, IParamBlock2* pb, const float pos[2], const float size[2], const QRect& rect,
                 bool selected, bool hovered, bool scrubbing, bool roundedHeld, bool squareHeld, float dragValue,
                 bool dragging)
{
    (void)rect;
    const float v = dragging ? dragValue : F(pb, uic_value, Now());
    const QColor C = ControlColor(pb), half = HalfMix(C);
    // At rest the body has the full colour and the triangles the muted one. A held half swaps the
    // two for itself, and scrubbing swaps them for the whole control, so a triangle keeps its
    // contrast with what lies under it.
    QColor forward = roundedHeld ? C : half, back = squareHeld ? C : half, body = C;
    if (scrubbing) {
        forward = back = C;
        body = half;
    }
    QColor outline;
    int bw;
    Border(selected, hovered, outline, bw);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int type = I(pb, uic_type);
    const bool key = HasKey(pb);
    const QString value = QUIPanelView::FormatValue(v);
    if (type == 0 || type == 1) {
        const QRect B = SpinnerBodyRect(pos, size, type);
        const bool horizontal = type == 0;
        const int cr = std::max(1, int((horizontal ? B.width() : B.height()) * 0.2));
        int tl, tr, br, bl;
        if (horizontal) {
            // The sign of the size says which end is rounded: right for a positive width, left for
            // a negative one; in the vertical case, top for a positive height and bottom for a
            // negative one.
            if (size[0] >= 0) { tl = 0; tr = cr; br = cr; bl = 0; } else { tl = cr; tr = 0; br = 0; bl = cr; }
        } else {
            if (size[1] >= 0) { tl = cr; tr = cr; br = 0; bl = 0; } else { tl = 0; tr = 0; br = cr; bl = cr; }
        }
        const QPainterPath bodyPath = QUIPanelView::RoundedRectPath(Inset(B, bw), tl, tr, br, bl);
        p.fillPath(bodyPath, body);
        // Halves: the rounded one and the square one.
        QRect first, second;
        if (horizontal) {
            first = QRect(B.left(), B.top(), B.width() / 2, B.height());
            second = QRect(B.left() + B.width() / 2, B.top(), B.width() / 2, B.height());
        } else {
            first = QRect(B.left(), B.top(), B.width(), B.height() / 2);
            second = QRect(B.left(), B.top() + B.height() / 2, B.width(), B.height() / 2);
        }
        const bool roundedIsSecond = horizontal ? size[0] >= 0 : size[1] < 0;
        const QRect roundedHalf = roundedIsSecond ? second : first, squareHalf = roundedIsSecond ? first : second;
        if (roundedHeld) {
            // a, b, c and d are the radii of the top left, top right, bottom right and bottom left
            // corners. The held half needs the body's radii on its outer side, or its fill would
            // stick out past the rounded corners.
            int a = 0, b = 0, c = 0, d = 0;
            if (horizontal)
                (roundedIsSecond ? (b = cr, c = cr) : (a = cr, d = cr));
            else
                (roundedIsSecond ? (c = cr, d = cr) : (a = cr, b = cr));
            p.fillPath(QUIPanelView::RoundedRectPath(QRectF(roundedHalf), a, b, c, d), half);
        }
        if (squareHeld)
            p.fillRect(squareHalf, half);
        // Stroked after the halves so that their fill does not cover the inner edge of the
        // outline. The key marks follow in the same width and so replace the outline at the
        // corners.
        p.strokePath(bodyPath, Pen(outline, bw));
        if (key)
            DrawSpinnerKeyMarks(p, QRectF(B), size, type, GetKeyMarkColor(C), bw);
        auto tri = [&](std::initializer_list<QPointF> fr, const QColor& col) {
            QPolygonF poly;
            for (const QPointF& f : fr)
                poly << QPointF(B.left() + f.x() * B.width(), B.top() + f.y() * B.height());
            p.setPen(Qt::NoPen);
            p.setBrush(col);
            p.drawPolygon(poly);
        };
        if (horizontal) {
            const bool pos0 = size[0] >= 0;
            tri({{0.58, 0.2}, {0.85, 0.5}, {0.58, 0.8}}, pos0 ? forward : back);
            tri({{0.42, 0.2}, {0.42, 0.8}, {0.15, 0.5}}, pos0 ? back : forward);
        } else {
            const bool pos1 = size[1] >= 0;
            tri({{0.2, 0.58}, {0.5, 0.85}, {0.8, 0.58}}, pos1 ? back : forward);
            tri({{0.2, 0.42}, {0.8, 0.42}, {0.5, 0.15}}, pos1 ? forward : back);
        }
        TextsAbove(p, pb, B, value, B.top() - 2, B.bottom() + 2);
        return;
    }
    // The turned form takes its length from the size vector and its thickness from the same 1.25
    // ratio: size (30, 40) gives L = 50, T = 40 and an angle of about 53 degrees. The minimum of 1
    // keeps a zero size from producing an empty shape.
    const float L = std::max(1.0f, std::sqrt(size[0] * size[0] + size[1] * size[1]));
    const float T = L / 1.25f;
    const qreal a = std::atan2(size[1], size[0]) * kDeg;
    p.save();
    p.translate(pos[0], pos[1]);
    p.rotate(a);
    // In this frame the body starts at pos and runs to the right, centred on the x axis. The
    // rotation already covers negative sizes, so the rounded end is simply the right one, with no
    // sign cases.
    const QRectF Q(0, -T / 2, L, T);
    const int cr = std::max(1, int(L * 0.2f));
    const QRectF Qi(Q.left() + bw / 2.0, Q.top() + bw / 2.0, Q.width() - bw, Q.height() - bw);
    const QPainterPath bodyPath = QUIPanelView::RoundedRectPath(Qi, 0, cr, cr, 0);
    p.fillPath(bodyPath, body);
    if (roundedHeld)
        p.fillPath(QUIPanelView::RoundedRectPath(QRectF(L / 2, -T / 2, L / 2, T), 0, cr, cr, 0), half);
    if (squareHeld)
        p.fillRect(QRectF(0, -T / 2, L / 2, T), half);
    p.strokePath(bodyPath, Pen(outline, bw));
    if (key)
        DrawSpinnerKeyMarks(p, Q, size, 2, GetKeyMarkColor(C), bw);
    p.setPen(Qt::NoPen);
    p.setBrush(forward);
    p.drawPolygon(QPolygonF({QPointF(0.58 * L, -T / 2 + 0.2 * T), QPointF(0.85 * L, -T / 2 + 0.5 * T),
                             QPointF(0.58 * L, -T / 2 + 0.8 * T)}));
    p.setBrush(back);
    p.drawPolygon(QPolygonF({QPointF(0.42 * L, -T / 2 + 0.2 * T), QPointF(0.42 * L, -T / 2 + 0.8 * T),
                             QPointF(0.15 * L, -T / 2 + 0.5 * T)}));
    // The rotation ends here because the label and value of a turned spinner are written upright,
    // in panel coordinates.
    p.restore();
    const QRect Rc = QUIPanelView::MakeControlQRect(pos, size);
    // Extra distance for the texts, since a tilted body can reach past the rectangle of its size
    // vector. It is half the rectangle's height times the cosine of the tilt: 40 px high at 53.13
    // degrees gives 12, and an upright spinner gives 0.
    const int e = std::abs(int(Rc.height() * std::cos(std::atan2(size[1], size[0])) * 0.5f));
    TextsAbove(p, pb, Rc, value, Rc.top() - e - 2, Rc.bottom() + 2 + e);
}

void Draw2DSlider(QPainter& p, IParamBlock2* pb, const float pos[2], const float size[2], const QRect& rect,
                  bool selected, bool hovered, bool dragging, float dragX, float dragY, bool knobHovered)
{
    const float x = dragging ? dragX : F(pb, uic_x_value, Now());
    const float y = dragging ? dragY : F(pb, uic_y_value, Now());
    // Position of a value within its range as 0..1. Equal limits give 0 instead of a division by
    // zero, and values outside the range stop at the edge.
    auto norm = [](float v, float lo, float hi) { return hi == lo ? 0.0f : std::clamp((v - lo) / (hi - lo), 0.0f, 1.0f); };
    const float tx = norm(x, F(pb, uic_x_value_min), F(pb, uic_x_value_max));
    const float ty = norm(y, F(pb, uic_y_value_min), F(pb, uic_y_value_max));
    const float R = std::max(0.0f, Scale() * F(pb, uic_joystick_radius));
    const QColor C = ControlColor(pb), half = HalfMix(C);
    const QColor quarter((half.red() + C.red()) / 2, (half.green() + C.green()) / 2, (half.blue() + C.blue()) / 2);
    const float X = std::round(pos[0]), Y = std::round(pos[1]), W = std::round(size[0]), H = std::round(size[1]);
    // The y value grows upwards while image y grows downwards, hence 1 - ty. In a 100 x 100 area
    // at the origin, tx = 0.25 and ty = 0.75 put the knob at (25, 25).
    const float Kx = X + tx * W, Ky = Y + (1 - ty) * H;
    // Accepts corners in either order, as negative sizes produce them, and keeps at least 1 px in
    // each direction, so a field that shrinks to nothing at the end of a range still leaves a thin
    // strip.
    auto quad = [](float x0, float y0, float x1, float y1) {
        QRectF r = QRectF(QPointF(x0, y0), QPointF(x1, y1)).normalized();
        r.setWidth(std::max<qreal>(1, r.width()));
        r.setHeight(std::max<qreal>(1, r.height()));
        return r;
    };
    p.setRenderHint(QPainter::Antialiasing, false);
    p.save();
    // Holds the fields and the knob inside the control, since at the end of a range half the knob
    // would hang over the edge. The clip replaces the painter's own until restore; the border and
    // the texts come after that and are not cut.
    p.setClipRect(rect, Qt::ReplaceClip);
    // The knob splits the area into four fields. The whole is filled with the muted colour first,
    // then the lower left gets the full colour and the upper left and lower right the mix; the
    // upper right keeps the first fill.
    p.fillRect(rect, half);
    p.fillRect(quad(X, Ky, Kx, Y + H), C);
    p.fillRect(quad(X, Y, Kx, Ky), quarter);
    p.fillRect(quad(Kx, Ky, X + W, Y + H), quarter);
    p.setPen(Pen(QColor(36, 36, 36), 1.0));
    p.drawLine(QPointF(Kx, Y), QPointF(Kx, Y + H));
    p.drawLine(QPointF(X, Ky), QPointF(X + W, Ky));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(dragging ? QColor(100, 100, 100) : (hovered && knobHovered ? QColor(177, 177, 177) : QColor(255, 255, 255)));
    p.drawEllipse(QRectF(Kx - R, Ky - R, 2 * R, 2 * R));
    p.restore();
    QColor outline;
    int w;
    Border(selected, hovered, outline, w);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(outline, w));
    p.drawRect(Inset(rect, w));
    if (HasKey(pb))
        DrawKeyCorners(p, rect, GetKeyMarkColor(C), w, int(R));
    TextsAbove(p, pb, rect, Values2D(x, y), rect.top() - 2, rect.bottom() + 2);
}

// Draws one arc on each corner of the 2D spinner. The radii and the choice of the small corner
// repeat those in Draw2DSpinner and must stay equal to them, or the arcs would not lie on the
// outline.
static void Draw2DSpinnerKeyArcs(QPainter& p, const QRect& rect, const float size[2], const QColor& colour,
                                 int penWidth)
{
    const QRectF r = Inset(rect, penWidth);
    const int Rb = std::max(1, int(rect.width() * 0.45)), Rs = std::max(1, int(rect.width() * 0.2));
    int rTL = Rb, rTR = Rb, rBR = Rb, rBL = Rb;
    if (size[0] < 0 && size[1] < 0) rTR = Rs;
    else if (size[0] < 0) rBR = Rs;
    else if (size[1] < 0) rTL = Rs;
    else rBL = Rs;
    const qreal len = std::max(1.0, std::min(12.0, std::min(r.width(), r.height()) / 2));
    QPainterPath path;
    auto arc = [&](QRectF sq, int ri, qreal m) {
        // Dividing by the radius gives the arcs about the same length on large and small corners.
        // For a 100 px body len is 12, so the corner of radius 45 gets about 15 degrees and the
        // one of radius 20 about 34.
        const qreal sweep = std::min(90.0, (len / ri) * kDeg);
        // arcMoveTo starts a new subpath; with arcTo alone the path would join the arcs by
        // straight lines across the control.
        path.arcMoveTo(sq, m - sweep / 2);
        path.arcTo(sq, m - sweep / 2, sweep);
    };
    arc(QRectF(r.left(), r.top(), 2 * rTL, 2 * rTL), rTL, 135);
    arc(QRectF(r.right() - 2 * rTR, r.top(), 2 * rTR, 2 * rTR), rTR, 45);
    arc(QRectF(r.right() - 2 * rBR, r.bottom() - 2 * rBR, 2 * rBR, 2 * rBR), rBR, 315);
    arc(QRectF(r.left(), r.bottom() - 2 * rBL, 2 * rBL, 2 * rBL), rBL, 225);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.strokePath(path, Pen(colour, penWidth, Qt::FlatCap, Qt::BevelJoin));
}

// Draws the body as a square with three large corners and one small, then the held wedge, outline,
// key marks, four arrows and the centre dot. Arrows and dot follow the colour swap of DrawSpinner:
// muted on a full body, full on a muted one.
void Draw2DSpinner(QPainter& p, IParamBlock2* pb, const float pos[2], const float size[2], const QRect& rect,
                   bool selected, bool hovered, bool scrubbing, bool upHeld, bool downHeld, bool rightHeld,
                   bool leftHeld, float dragX, float dragY, bool dragging)
{
    (void)rect;
    const float x = dragging ? dragX : F(pb, uic_x_value, Now());
    const float y = dragging ? dragY : F(pb, uic_y_value, Now());
    const QColor C = ControlColor(pb), half = HalfMix(C);
    const QColor body = scrubbing ? half : C, dot = scrubbing ? C : half;
    auto arrow = [&](bool held) { return scrubbing || held ? C : half; };
    QColor outline;
    int w;
    Border(selected, hovered, outline, w);
    const QRect B = QUIPanelView::CenteredSquare(pos, size);
    const int Rb = std::max(1, int(B.width() * 0.45)), Rs = std::max(1, int(B.width() * 0.2));
    int tl = Rb, tr = Rb, br = Rb, bl = Rb;
    // The small corner depends on the signs of the size: bottom left when both are positive,
    // bottom right for a negative width, top left for a negative height and top right when both
    // are negative.
    if (size[0] < 0 && size[1] < 0) tr = Rs;
    else if (size[0] < 0) br = Rs;
    else if (size[1] < 0) tl = Rs;
    else bl = Rs;
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath bodyPath = QUIPanelView::RoundedRectPath(Inset(B, w), tl, tr, br, bl);
    p.fillPath(bodyPath, body);
    if (upHeld || downHeld || rightHeld || leftHeld) {
        QPolygonF tri;
        const QPointF c = B.center();
        // One wedge is drawn per frame, from an edge of the square to its centre. Should several
        // directions be held, up comes before down, then right, then left, although each held
        // arrow below still changes its colour.
        if (upHeld)
            tri << B.topLeft() << B.topRight() << c;
        else if (downHeld)
            tri << B.bottomRight() << B.bottomLeft() << c;
        else if (rightHeld)
            tri << B.topRight() << B.bottomRight() << c;
        else
            tri << B.topLeft() << B.bottomLeft() << c;
        p.save();
        // The wedge's outer corners are square, so it is clipped to the body shape to stay within
        // the rounded corners. save and restore limit the clip to this fill.
        p.setClipPath(bodyPath, Qt::ReplaceClip);
        QPainterPath tp;
        tp.addPolygon(tri);
        p.fillPath(tp, half);
        p.restore();
    }
    p.strokePath(bodyPath, Pen(outline, w));
    if (HasKey(pb))
        Draw2DSpinnerKeyArcs(p, B, size, GetKeyMarkColor(C), w);
    auto tri = [&](std::initializer_list<QPointF> fr, const QColor& col) {
        QPolygonF poly;
        for (const QPointF& f : fr)
            poly << QPointF(B.left() + f.x() * B.width(), B.top() + f.y() * B.height());
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        p.drawPolygon(poly);
    };
    tri({{0.4, 0.2}, {0.5, 0.1}, {0.6, 0.2}}, arrow(upHeld));
    tri({{0.8, 0.4}, {0.9, 0.5}, {0.8, 0.6}}, arrow(rightHeld));
    tri({{0.4, 0.8}, {0.5, 0.9}, {0.6, 0.8}}, arrow(downHeld));
    tri({{0.2, 0.4}, {0.1, 0.5}, {0.2, 0.6}}, arrow(leftHeld));
    // The pen is still off from the last arrow, so the dot has no outline. It spans 46 percent of
    // the body, with 27 percent left free on each side.
    p.setBrush(dot);
    p.drawEllipse(QRectF(B.left() + 0.27 * B.width(), B.top() + 0.27 * B.height(), 0.46 * B.width(),
                         0.46 * B.height()));
    TextsAbove(p, pb, B, Values2D(x, y), B.top() - 2, B.bottom() + 2);
}

}  // namespace PanelPainters

// Chooses the painter by class ID and unpacks the state for it. A reference that is not a control,
// or one without a parameter block, draws nothing; an unknown class gets the generic box. A new
// control class needs its own branch here to look different.
void QUIPanelView::PaintControl(QPainter& p, ReferenceTarget* control, const ControlPaintState& st,
                                QUIPanelView* view)
{
    using namespace PanelPainters;
    UIControl* c = AsUIControl(control);
    if (!c || !c->pblock)
        return;
    IParamBlock2* pb = c->pblock;
    const Class_ID cid = c->ClassID();
    // Groups, labels and images receive st.edit as their transform flag and no hover state, while
    // the value controls take the raw pos and size beside the rectangle because they need the
    // signs for their direction.
    if (cid == UIPICKER_CLASS_ID)
        DrawPicker(p, pb, st.rect, st.selected, st.hover);
    else if (cid == UITOGGLE_CLASS_ID)
        DrawToggle(p, pb, st.rect, st.selected, st.hover, st.pressed);
    else if (cid == UIACTION_CLASS_ID)
        DrawAction(p, pb, st.rect, st.selected, st.hover, st.pressed);
    else if (cid == UIGROUP_CLASS_ID)
        DrawGroup(p, pb, st.rect, st.selected, st.edit);
    else if (cid == UILABEL_CLASS_ID)
        DrawLabel(p, pb, st.rect, st.selected, st.edit);
    else if (cid == UIIMAGE_CLASS_ID)
        DrawImage(p, pb, st.rect, st.selected, st.edit, view);
    else if (cid == UIVISIBILITY_CLASS_ID)
        DrawVisibility(p, pb, st.rect, st.selected, st.hover);
    else if (cid == UISLIDER_CLASS_ID)
        DrawSlider(p, pb, st.pos, st.size, st.rect, st.selected, st.hover, st.dragged, st.value, st.bodyHover);
    else if (cid == UISPINNER_CLASS_ID)
        DrawSpinner(p, pb, st.pos, st.size, st.rect, st.selected, st.hover, st.moved, st.upPressed, st.downPressed,
                    st.value, st.dragged);
    else if (cid == UI2DSLIDER_CLASS_ID)
        Draw2DSlider(p, pb, st.pos, st.size, st.rect, st.selected, st.hover, st.dragged, st.x, st.y, st.bodyHover);
    else if (cid == UI2DSPINNER_CLASS_ID)
        Draw2DSpinner(p, pb, st.pos, st.size, st.rect, st.selected, st.hover, st.moved, st.top, st.bottom, st.right,
                      st.left, st.x, st.y, st.dragged);
    else
        DrawGenericControl(p, pb, st.rect, st.selected, st.hover);
}
