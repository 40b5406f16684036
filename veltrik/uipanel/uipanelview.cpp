// QUIPanelView: construction, geometry and scaling, frame rendering and the selection commands. Hit tests are in
// uipanelviewhit.cpp, mouse, key and value-drag handling in uipanelviewinput.cpp, the painters in uipanelpainters.cpp.
#include "uipanel/uipanelview.h"

#include "nodehelpers.h"
#include "stringtable.h"
#include "uipanel/uicolors.h"
#include "uipanel/uiimagecache.h"
#include "uipanel/uipanelmanager.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>

#include <algorithm>
#include <cmath>

// Sets up mouse tracking, focus and eight arrow shortcuts. Each shortcut calls
// MoveSelectedControls with a step in view pixels, 1 plain or 10 with Shift, so Shift+Left sends
// (-10, 0). The shortcuts work while the view or a child of it has the focus, and they do nothing
// outside transform mode because MoveSelectedControls returns early there.
QUIPanelView::QUIPanelView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_MouseTracking);
    setMouseTracking(true);
    // No focus by click: a left or middle press takes the focus itself (mousePressEvent), a right press for the
    // context menu leaves it where it is, so that Delete afterwards still goes to the widget that had it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Qt then skips erasing the background before a paint. That is right only as long as
    // RenderPanel covers the whole widget with its frame image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    struct Step {
        int key;
        int dx, dy;
    };
    const Step steps[] = {{Qt::Key_Left, -1, 0}, {Qt::Key_Right, 1, 0}, {Qt::Key_Up, 0, -1}, {Qt::Key_Down, 0, 1}};
    for (const Step& s : steps) {
        for (int shift = 0; shift < 2; ++shift) {
            const int k = s.key | (shift ? int(Qt::ShiftModifier) : 0);
            const int m = shift ? 10 : 1;
            auto* sc = new QShortcut(QKeySequence(k), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
            const int dx = s.dx * m, dy = s.dy * m;
            QObject::connect(sc, &QShortcut::activated, this, [this, dx, dy] { MoveSelectedControls(dx, dy); });
        }
    }
}

QUIPanelView::~QUIPanelView()
{
    // The image cache watcher stays for the other views that registered with it; the last one deletes it.
    ReleaseImageCacheView(this);
}

// ---------------------------------------------------------------- geometry

UIPanel* QUIPanelView::GetViewPanel()
{
    INode* node = GetActiveUIPanelNode();
    if (!node)
        return nullptr;
    Object* obj = GetNodeBaseObject(node);
    // Both IDs are compared before the static_cast below, since the active node may carry an
    // object of another class.
    if (!obj || obj->ClassID() != UIPANEL_CLASS_ID || obj->SuperClassID() != HELPER_CLASS_ID)
        return nullptr;
    return static_cast<UIPanel*>(obj);
}

float QUIPanelView::Scale() { return OrvaneSDK::GetUIScaleFactor(-1); }

// Gives a control's stored rectangle in view pixels: panel units read at time 0, times the UI
// scale, so 10 units at scale 1.5 become 15. Signs are kept, so a size can be negative here. On
// false, pos and size are left untouched.
bool QUIPanelView::GetControlGeometry(ReferenceTarget* control, float pos[2], float size[2])
{
    UIControl* c = AsUIControl(control);
    if (!c || !c->pblock)
        return false;
    const float s = Scale();
    const Point2 p = c->pblock->GetPoint2(uic_position, 0);
    const Point2 z = c->pblock->GetPoint2(uic_size, 0);
    pos[0] = p.x * s;
    pos[1] = p.y * s;
    size[0] = z.x * s;
    size[1] = z.y * s;
    return true;
}

// Gives the rectangle a control has on screen now. Outside a transform that is the stored
// geometry. During one, the control's record is mapped from the start bounds to the live ones:
// with start left 100 and width 200, and a live width of 300, sx is 1.5, so a control at x 150 and
// 40 wide lands at 175 and is 60 wide.
bool QUIPanelView::GetControlViewRect(int index, float pos[2], float size[2]) const
{
    UIPanel* panel = GetViewPanel();
    if (!panel || !panel->pblock || index < 0 || index >= panel->pblock->Count(uip_uiControls))
        return false;
    UIControl* c = panel->GetControl(index);
    if (!c || !GetControlGeometry(c, pos, size))
        return false;
    if (!transforming)
        return true;
    const TransformRecord* rec = nullptr;
    for (const TransformRecord& r : transformRecords)
        if (r.controlIndex == index) {
            rec = &r;
            break;
        }
    // A control without a record takes no part in the transform and keeps its stored place.
    if (!rec)
        return true;
    const QRect live = GetTransformRect();
    const QRect start = transformStartBounds;
    // Start bounds with no extent would divide by zero, so that axis is only moved, not scaled. A
    // live width below zero, from a handle dragged past the opposite edge, gives a negative factor
    // and mirrors the controls.
    const double sx = start.width() == 0 ? 1.0 : double(live.width()) / start.width();
    const double sy = start.height() == 0 ? 1.0 : double(live.height()) / start.height();
    const int x = qRound((rec->x - start.left()) * sx + live.left());
    const int y = qRound((rec->y - start.top()) * sy + live.top());
    // A side under one pixel counts as 1 so that it can still be scaled, and a result that rounds
    // to 0 becomes 1 below.
    const double w0 = std::fabs(rec->width) < 1 ? 1.0 : rec->width;
    const double h0 = std::fabs(rec->height) < 1 ? 1.0 : rec->height;
    int w = qRound(w0 * sx), h = qRound(h0 * sy);
    if (w == 0)
        w = 1;
    if (h == 0)
        h = 1;
    pos[0] = float(x);
    pos[1] = float(y);
    size[0] = float(w);
    size[1] = float(h);
    return true;
}

// A view coordinate as a whole pixel: held well inside the int range (a value that is no number as 0), so that the
// rounding and the sums of a rectangle's edges stay defined whatever reaches it.
static int ToPixel(float v)
{
    // Two values at this limit add up to 2.0e8, well under the int maximum of about 2.1e9. The NaN
    // test must come first because clamp would pass a NaN through.
    constexpr float kLimit = 1.0e8f;
    return qRound(std::isnan(v) ? 0.0f : std::clamp(v, -kLimit, kLimit));
}

// Turns a signed rectangle into a normal one at least one pixel wide and high. A negative size
// reaches left or up from the position: x 50 with width -20 becomes x 30 with width 20. Painting,
// hit areas and bounds can therefore rely on a non-empty result.
QRect QUIPanelView::MakeControlQRect(const float pos[2], const float size[2])
{
    int x = ToPixel(pos[0]), y = ToPixel(pos[1]);
    const int w = ToPixel(size[0]), h = ToPixel(size[1]);
    if (w < 0)
        x += w;
    if (h < 0)
        y += h;
    return QRect(x, y, std::max(std::abs(w), 1), std::max(std::abs(h), 1));
}

// The null rectangle stands for a control that cannot be read. It cannot be mistaken for a tiny
// control, because MakeControlQRect answers at least 1 x 1.
QRect QUIPanelView::GetControlQRect(int index) const
{
    float pos[2], size[2];
    if (!GetControlViewRect(index, pos, size))
        return QRect();
    return MakeControlQRect(pos, size);
}

// Applies the drag to the start bounds according to the handle held. The result is not normalised:
// a left handle moved 120 pixels right on a box at x 10, 100 wide, gives x 130 and width -20, with
// the fixed edge still at 110. GetControlViewRect needs that sign for mirroring, so normalise only
// in the callers that draw.
QRect QUIPanelView::GetTransformRect() const
{
    if (!transforming)
        return transformStartBounds;
    int x = transformStartBounds.left(), y = transformStartBounds.top();
    int w = transformStartBounds.width(), h = transformStartBounds.height();
    // During a transform rubberBandRect carries the drag vector between its two corners. The edges
    // are subtracted because QRect::width() would be one more than the distance.
    const int dx = rubberBandRect.right() - rubberBandRect.left();
    const int dy = rubberBandRect.bottom() - rubberBandRect.top();
    switch (transformHandle) {
    case kHitMove: x += dx; y += dy; break;
    case kHitTopLeft: x += dx; y += dy; w -= dx; h -= dy; break;
    case kHitTop: y += dy; h -= dy; break;
    case kHitTopRight: y += dy; w += dx; h -= dy; break;
    case kHitRight: w += dx; break;
    case kHitBottomRight: w += dx; h += dy; break;
    case kHitBottom: h += dy; break;
    case kHitBottomLeft: x += dx; w -= dx; h += dy; break;
    case kHitLeft: x += dx; w -= dx; break;
    default: break;
    }
    return QRect(x, y, w, h);
}

// Gives the box around the selected controls, or the live transform rectangle made normal while a
// drag runs. With nothing selected the result is an invalid QRect, on which RenderFrame draws no
// frame or handles.
QRect QUIPanelView::GetSelectionBounds() const
{
    if (transforming) {
        const QRect r = GetTransformRect();
        const float pos[2] = {float(r.left()), float(r.top())};
        const float size[2] = {float(r.width()), float(r.height())};
        return MakeControlQRect(pos, size);
    }
    UIPanel* panel = GetViewPanel();
    if (!panel || !panel->pblock)
        return QRect();
    bool any = false;
    int l = 0, t = 0, r = 0, b = 0;
    const int n = panel->pblock->Count(uip_uiControls);
    for (int i = 0; i < n; ++i) {
        IParamBlock2* pb = panel->GetControlPBlock(i);
        if (!UIPanel::IsControlSelected(pb))
            continue;
        float pos[2], size[2];
        if (!GetControlViewRect(i, pos, size))
            continue;
        const QRect q = MakeControlQRect(pos, size);
        if (!any) {
            // QRect's right and bottom are the last pixels inside it, and the constructor from two
            // points used at the end takes the same inclusive corners, so the union neither grows
            // nor shrinks by a pixel.
            l = q.left(); t = q.top(); r = q.right(); b = q.bottom();
            any = true;
        } else {
            l = std::min(l, q.left()); t = std::min(t, q.top());
            r = std::max(r, q.right()); b = std::max(b, q.bottom());
        }
    }
    return any ? QRect(QPoint(l, t), QPoint(r, b)) : QRect();
}

// Fills the handles clockwise from the top-left corner. RenderFrame depends on this order: 1 and 5
// are the top and bottom middles, 3 and 7 the right and left ones. Corner handles sit outside the
// box and share only its border pixel: at scale 1 and left 100, the left ones cover 93 to 100.
void QUIPanelView::GetHandleRects(std::array<QRect, 8>& out, const QRect& b)
{
    const int h = int(8 * Scale());
    const int cx = b.left() + b.width() / 2 - h / 2;
    const int cy = b.top() + b.height() / 2 - h / 2;
    const int l = b.left() - h + 1, t = b.top() - h + 1, r = b.right(), bo = b.bottom();
    const QPoint corners[8] = {{l, t}, {cx, t}, {r, t}, {r, cy}, {r, bo}, {cx, bo}, {l, bo}, {l, cy}};
    for (int i = 0; i < 8; ++i)
        out[i] = QRect(corners[i].x(), corners[i].y(), h, h);
}

// Sizes the view to reach past the farthest right and bottom control edges by 100 scaled pixels,
// never below 600 x 400 scaled. At scale 1, a control whose last pixel is at x 699 gives a width
// of 800. Controls left of or above the origin do not enlarge it.
void QUIPanelView::UpdateViewSize()
{
    const float s = Scale();
    int w = int(600 * s), h = int(400 * s);
    if (UIPanel* panel = GetViewPanel(); panel && panel->pblock) {
        const int n = panel->pblock->Count(uip_uiControls);
        const int margin = int(100 * s);
        for (int i = 0; i < n; ++i) {
            const QRect r = GetControlQRect(i);
            if (r.isNull())
                continue;
            w = std::max(w, r.right() + 1 + margin);
            h = std::max(h, r.bottom() + 1 + margin);
        }
    }
    // No larger than a widget may be.
    w = std::min(w, QWIDGETSIZE_MAX);
    h = std::min(h, QWIDGETSIZE_MAX);
    // The minimum is set along with the size, so that a layout may enlarge the view but not
    // squeeze it below what the panel needs.
    setMinimumSize(w, h);
    resize(w, h);
}

// Panel units of a step of view pixels: truncated toward zero, and at least one unit for a non-zero step, so that a
// one-pixel nudge at a UI scale above 1 still moves the control.
static float StepToUnits(int d, float s)
{
    if (d == 0)
        return 0.0f;
    // At scale 1.5 a step of 10 pixels gives 6 units, and a step of 1 truncates to 0 and is raised
    // to 1 unit.
    float u = std::trunc(d / s);
    if (u == 0)
        u = d > 0 ? 1.0f : -1.0f;
    return u;
}

// Moves the selected controls that have a position and size by whole panel units, as one undo
// step, then resizes the view in case one of them now lies beyond its edge.
void QUIPanelView::MoveSelectedControls(int dx, int dy)
{
    if (!IsUIPanelTransforming())
        return;
    UIPanel* panel = GetViewPanel();
    if (!panel || !panel->pblock)
        return;
    const float s = Scale();
    const float ux = StepToUnits(dx, s), uy = StepToUnits(dy, s);
    if (ux == 0 && uy == 0)
        return;
    const TimeValue t = GetCOREInterface()->GetTime();
    const int n = panel->pblock->Count(uip_uiControls);
    bool visited = false;
    for (int i = 0; i < n; ++i) {
        IParamBlock2* pb = panel->GetControlPBlock(i);
        if (!UIPanel::IsSelectedWithPositionSize(pb))
            continue;
        // The hold opens at the first control to be moved, so a key press with nothing selected
        // leaves no empty undo entry and returns below without an Accept.
        if (!visited) {
            theHold.Begin();
            visited = true;
        }
        Point2 p = pb->GetPoint2(uic_position, t);
        p.x += ux;
        p.y += uy;
        pb->SetValue(uic_position, t, p);
    }
    if (!visited)
        return;
    if (theHold.Holding())
        theHold.Accept(GetString(282));
    UpdateViewSize();
    if (selectionChanged)
        selectionChanged();
    update();
}

QScrollArea* QUIPanelView::FindScrollArea() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* a = qobject_cast<QScrollArea*>(w))
            return a;
    return nullptr;
}

// Repaints the view when its scroll area scrolls in transform mode. It runs on each show and
// paint, so a view put into an area after construction is still connected. Bars already known must
// be skipped, or each paint would add another connection.
void QUIPanelView::ConnectScrollArea()
{
    QScrollArea* area = FindScrollArea();
    if (!area)
        return;
    for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
        if (!bar)
            continue;
        // The QPointer of a deleted bar reads as null, so a new bar created at the same address is
        // not taken for a known one.
        const bool known = std::any_of(connectedBars.begin(), connectedBars.end(),
                                       [bar](const QPointer<QObject>& p) { return p.data() == bar; });
        if (known)
            continue;
        connectedBars.emplace_back(bar);
        QObject::connect(bar, &QScrollBar::valueChanged, this, [this](int) {
            if (IsUIPanelTransforming())
                update();
        });
    }
}

void QUIPanelView::NotifySelectionChanged()
{
    if (selectionChanged)
        selectionChanged();
    update();
}

void QUIPanelView::WatchImageFile(const QString& path) { InvalidateCachedImage(path); }

// Writes at most three decimals without trailing zeros: 1.5 gives "1.5" and 2 gives "2".
QString QUIPanelView::FormatValue(float value)
{
    QString s = QString::number(double(value), 'f', 3);
    if (s.contains('.')) {
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.'))
            s.chop(1);
    }
    // A small negative value such as -0.0004 is printed as "-0.000" and trimmed to "-0", so the
    // sign is dropped here.
    if (s == "-0")
        s = "0";
    return s;
}

// Centres a square of the shorter side in the control, keeping the sign of each side. For position
// 10 and size 100 x 40 the square is 40 wide and starts at x 10 + 60 / 2 = 40. The offset is cut
// to whole pixels before and after halving, so a spare of 61 also gives 30.
QRect QUIPanelView::CenteredSquare(const float pos[2], const float size[2])
{
    const float m = std::min(std::fabs(size[0]), std::fabs(size[1]));
    const float sw = size[0] < 0 ? -m : m, sh = size[1] < 0 ? -m : m;
    const float p[2] = {pos[0] + float(int(size[0] - sw) / 2), pos[1] + float(int(size[1] - sh) / 2)};
    const float z[2] = {sw, sh};
    return MakeControlQRect(p, z);
}

// Walks clockwise from the top-left corner. Qt measures arc angles counterclockwise, hence the
// sweeps of -90. A radius below 1 gives a square corner. Radii are used as passed, so two on the
// same side must fit its length together.
QPainterPath QUIPanelView::RoundedRectPath(const QRectF& r, int tl, int tr, int br, int bl)
{
    const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
    QPainterPath path;
    path.moveTo(x + (tl >= 1 ? tl : 0), y);
    path.lineTo(x + w - (tr >= 1 ? tr : 0), y);
    if (tr >= 1)
        path.arcTo(QRectF(x + w - 2 * tr, y, 2 * tr, 2 * tr), 90, -90);
    else
        path.lineTo(x + w, y);
    path.lineTo(x + w, y + h - (br >= 1 ? br : 0));
    if (br >= 1)
        path.arcTo(QRectF(x + w - 2 * br, y + h - 2 * br, 2 * br, 2 * br), 0, -90);
    else
        path.lineTo(x + w, y + h);
    path.lineTo(x + (bl >= 1 ? bl : 0), y + h);
    if (bl >= 1)
        path.arcTo(QRectF(x, y + h - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    else
        path.lineTo(x, y + h);
    path.lineTo(x, y + (tl >= 1 ? tl : 0));
    if (tl >= 1)
        path.arcTo(QRectF(x, y, 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

// Keeps the divisions below defined when a slider is just as long as its two end radii. Other
// values pass through with their sign, which mirrored sliders need.
static float NonZero(float d) { return std::fabs(d) < 0.001f ? 1.0f : d; }

// Converts a mouse point to a fraction of the slider's travel, which starts and ends one radius
// inside the control. For x 0, width 120 and radius 10, a point at 60 gives (60 - 10) / 100 = 0.5.
// With a negative size the radius changes sign too, so the fraction still grows away from pos.
// Points beyond the ends give results below 0 or above 1.
float QUIPanelView::SliderPositionFromPoint(const QPoint& p, const float pos[2], const float size[2], int type,
                                            float radius)
{
    const float x = std::round(pos[0]), y = std::round(pos[1]), w = std::round(size[0]), h = std::round(size[1]);
    const float rx = w < 0 ? -radius : radius, ry = h < 0 ? -radius : radius;
    const float fx = (p.x() - x - rx) / NonZero(w - 2 * rx);
    const float fy = (p.y() - y - ry) / NonZero(h - 2 * ry);
    // View y grows downward while a vertical slider's value grows upward.
    if (type == 1)
        return 1.0f - fy;
    if (type == 2) {
        // Both fractions grow from the top-left end, where the painter puts 0, each weighted by its own side's share
        // of the two: a square slider answers its fraction along the diagonal, a flat one mostly its x fraction.
        const float sum = NonZero(std::fabs(w) + std::fabs(h));
        return std::fabs(h) / sum * fy + std::fabs(w) / sum * fx;
    }
    return fx;
}

// Measures a drag in pixels along the spinner's axis, positive to the right or upward and reversed
// for a negative side. Type 2 projects the movement onto the diagonal: for size 30 x 40 (length
// 50), a move of (10, 5) gives (300 + 200) / 50 = 10.
float QUIPanelView::SpinnerDragDelta(const QPoint& current, const QPoint& start, const float size[2], int type)
{
    switch (type) {
    case 0: return float(size[0] < 0 ? start.x() - current.x() : current.x() - start.x());
    case 1: return float(size[1] < 0 ? current.y() - start.y() : start.y() - current.y());
    case 2: {
        float len = std::sqrt(size[0] * size[0] + size[1] * size[1]);
        if (len < 0.001f)
            len = 1.0f;
        const float d = ((current.x() - start.x()) * size[0] + (current.y() - start.y()) * size[1]) / len;
        return std::round(d);
    }
    default: return 0.0f;
    }
}

// ---------------------------------------------------------------- commands

void QUIPanelView::RefreshView()
{
    UpdateViewSize();
    // The controls may have changed under a resting mouse, so the hover index is found again
    // instead of waiting for the next mouse move.
    hoverIndex = HitTestControls(lastMousePos);
    if (QUIPanelManagerDlg* dlg = GetPanelManagerDlg())
        dlg->UpdateActions();
    update();
}

void QUIPanelView::SelectAll()
{
    UIPanel* panel = GetViewPanel();
    if (!panel || !panel->pblock)
        return;
    const int n = panel->pblock->Count(uip_uiControls);
    if (n <= 0)
        return;
    Tab<int> all;
    for (int i = 0; i < n; ++i)
        all.Append(1, &i);
    panel->SelectControls(all, false);
    if (selectionChanged)
        selectionChanged();
    update();
}

// Swaps selected and unselected controls under one hold, so that both changes undo together.
void QUIPanelView::SelectInvert()
{
    UIPanel* panel = GetViewPanel();
    if (!panel || !panel->pblock)
        return;
    theHold.Begin();
    // Both lists are filled before either call changes the selection. Testing after the
    // deselection would put the controls just released into the second list and select them again.
    Tab<int> sel, unsel;
    const int n = panel->pblock->Count(uip_uiControls);
    for (int i = 0; i < n; ++i) {
        IParamBlock2* pb = panel->GetControlPBlock(i);
        if (!pb)
            continue;
        (UIPanel::IsControlSelected(pb) ? sel : unsel).Append(1, &i);
    }
    if (sel.Count())
        panel->DeselectControls(sel);
    if (unsel.Count())
        panel->SelectControls(unsel, false);
    if (theHold.Holding())
        theHold.Accept(GetString(604));
    if (selectionChanged)
        selectionChanged();
    update();
}

void QUIPanelView::SelectNone()
{
    UIPanel* panel = GetViewPanel();
    if (!panel || !panel->pblock)
        return;
    panel->DeselectAllControls();
    if (selectionChanged)
        selectionChanged();
    update();
}

// Abandons a running transform. Cancelling the hold takes back what was recorded under it, and
// clearing the flag makes GetControlViewRect answer the stored geometry again. It does nothing
// when no transform runs, so it cannot cancel a hold opened by something else.
void QUIPanelView::CancelTransform()
{
    if (!transforming)
        return;
    if (theHold.Holding())
        theHold.Cancel();
    transforming = false;
    // RenderFrame reads this flag for the rubber band and the pressed look, so it must not outlive
    // the drag.
    leftButtonDown = false;
    transformHandle = 0;
    transformRecords.clear();
    if (selectionChanged)
        selectionChanged();
    UpdateCursor(lastMousePos);
    update();
}

// Resets only the flags. The drag records stay, and a caller that ends the drag for good clears
// them itself, as CancelValueDrag does.
void QUIPanelView::ClearValueDragFlags()
{
    valueDragging = valueDragMoved = false;
    spinnerUpPressed = spinnerDownPressed = false;
    spinner2DTop = spinner2DBottom = spinner2DRight = spinner2DLeft = false;
}

void QUIPanelView::CancelValueDrag()
{
    if (!valueDragging)
        return;
    if (theHold.Holding())
        theHold.Cancel();
    ClearValueDragFlags();
    valueDragRecords.clear();
    Interface* ip = GetCOREInterface();
    // The values went back with the hold, so the host's viewports have to be redrawn as well as
    // this view.
    ip->RedrawViews(ip->GetTime(), REDRAW_END);
    if (selectionChanged)
        selectionChanged();
    UpdateCursor(lastMousePos);
    update();
}

// Writes the values held in the drag records into the controls at the current time, two parameters
// for the 2D kinds and one for the others. It opens no hold, so the caller must have one open if
// CancelValueDrag is to take the values back.
void QUIPanelView::ApplyValueDragRecords(int redrawFlag)
{
    Interface* ip = GetCOREInterface();
    const TimeValue t = ip->GetTime();
    if (UIPanel* panel = GetViewPanel(); panel && panel->pblock) {
        for (const ValueDragRecord& r : valueDragRecords) {
            IParamBlock2* pb = panel->GetControlPBlock(r.controlIndex);
            if (!pb)
                continue;
            if (r.dragKind == kDragSlider2D || r.dragKind == kDragSpinner2D) {
                pb->SetValue(uic_x_value, t, r.currentX);
                pb->SetValue(uic_y_value, t, r.currentY);
            } else {
                pb->SetValue(uic_value, t, r.currentValue);
            }
        }
    }
    ip->RedrawViews(t, DWORD(redrawFlag));
}

// ---------------------------------------------------------------- rendering

void QUIPanelView::SetPainterFont(QPainter& p)
{
    QFont f = QApplication::font();
    f.setWeight(QFont::Normal);
    p.setFont(f);
}

// Draws one complete frame: background, controls in index order so that later ones lie on top,
// then the rubber band or the transform frame with its handles. The widget and the offscreen
// pictures both go through here, so they look the same. It reads the view's state and changes none
// of it.
void QUIPanelView::RenderFrame(QImage& image)
{
    const QColor bg = UIPanelColors::background;
    image.fill(bg);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);

    const bool edit = IsUIPanelTransforming();
    const bool band = leftButtonDown && rubberBandActive;
    UIPanel* panel = GetViewPanel();
    const int n = panel && panel->pblock ? panel->pblock->Count(uip_uiControls) : 0;
    for (int i = 0; i < n; ++i) {
        UIControl* c = panel->GetControl(i);
        if (!c || !c->pblock)
            continue;
        ControlPaintState st;
        st.selected = UIPanel::IsControlSelected(c->pblock);
        st.rect = GetControlQRect(i);
        st.edit = edit;
        // Hover and pressed looks are held back while a rubber band is drawn and in transform
        // mode, where the mouse acts on the selection instead of on a control's value.
        st.hover = i == hoverIndex && !band && !edit;
        st.pressed = i == pressedIndex && leftButtonDown && !band && !edit;
        const Class_ID cid = c->ClassID();
        const bool value = cid == UISLIDER_CLASS_ID || cid == UISPINNER_CLASS_ID || cid == UI2DSLIDER_CLASS_ID ||
                           cid == UI2DSPINNER_CLASS_ID;
        if (value) {
            GetControlViewRect(i, st.pos, st.size);
            // A value drag carries the selected controls along with the pressed one, so all of
            // these are painted as dragged, each with the values from its own record.
            const bool mine = i == pressedIndex || st.selected;
            st.dragged = valueDragging && mine;
            st.moved = valueDragMoved && mine;
            if (st.dragged)
                for (const ValueDragRecord& r : valueDragRecords)
                    if (r.controlIndex == i) {
                        st.value = r.currentValue;
                        st.x = r.currentX;
                        st.y = r.currentY;
                        break;
                    }
            if (st.hover) {
                // Only the two slider kinds report whether the mouse is on their movable part; for
                // spinners this stays false.
                bool body = false;
                if (cid == UISLIDER_CLASS_ID)
                    HitTestSlider(c, st.pos, st.size, lastMousePos, &body);
                else if (cid == UI2DSLIDER_CLASS_ID)
                    HitTest2DSlider(c, st.pos, st.size, lastMousePos, &body);
                st.bodyHover = body;
            }
            // The arrow flags belong to the view, not to a control, so they are passed on only to
            // controls in the drag; otherwise every spinner would show a pressed arrow.
            if (st.dragged) {
                st.upPressed = spinnerUpPressed;
                st.downPressed = spinnerDownPressed;
                st.top = spinner2DTop;
                st.bottom = spinner2DBottom;
                st.right = spinner2DRight;
                st.left = spinner2DLeft;
            }
        }
        PaintControl(p, c, st, this);
    }

    if (band) {
        const QRect r = rubberBandRect.normalized();
        // A band under 2 pixels both ways is not drawn, so a plain click shows no speck.
        if (r.width() >= 2 || r.height() >= 2) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(UIPanelColors::background, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
            // A one-pixel pen covers one pixel more than the given width, hence the -1. The
            // background-coloured line, shifted by one pixel, keeps the text-coloured one visible
            // over light controls.
            p.drawRect(QRect(r.left() + 1, r.top() + 1, r.width() - 1, r.height() - 1));
            p.setPen(QPen(UIPanelColors::text, 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
            p.drawRect(QRect(r.left(), r.top(), r.width() - 1, r.height() - 1));
        }
    }

    if (edit) {
        const QRect b = GetSelectionBounds();
        if (b.isValid()) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(UIPanelColors::background, 1));
            p.drawRect(QRect(b.left() + 1, b.top() + 1, b.width() - 1, b.height() - 1));
            p.setPen(QPen(UIPanelColors::text, 1));
            p.drawRect(QRect(b.left(), b.top(), b.width() - 1, b.height() - 1));
            std::array<QRect, 8> handles;
            GetHandleRects(handles, b);
            for (int i = 0; i < 8; ++i) {
                // Middle handles are left out on short sides, where they would run into the
                // corners: at scale 1 and width 8, the middle one would touch both neighbours.
                if ((i == 1 || i == 5) && b.width() < 16)
                    continue;
                if ((i == 3 || i == 7) && b.height() < 16)
                    continue;
                const QRect& h = handles[i];
                p.fillRect(h, UIPanelColors::text);
                p.setPen(QPen(UIPanelColors::background, 1));
                p.drawRect(QRect(h.left(), h.top(), h.width() - 1, h.height() - 1));
            }
        }
    }
    p.end();
}

// Renders through a temporary view, which has no mouse or drag state of its own. The size is
// raised to at least 1 x 1 because a QImage with an empty side is null and cannot be painted on.
QImage QUIPanelView::RenderPanelImage(const QSize& size)
{
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    QUIPanelView view;
    view.RenderFrame(image);
    return image;
}

void QUIPanelView::paintEvent(QPaintEvent*)
{
    if (width() < 1 || height() < 1)
        return;
    ConnectScrollArea();
    RenderPanel();
}

void QUIPanelView::RenderPanel()
{
    // The frame is painted into an image, not straight onto the widget, because DrawContrastText
    // works only on a QImage. The whole view is redrawn each time, whatever region the paint event
    // names.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    RenderFrame(image);
    QPainter p(this);
    p.drawImage(0, 0, image);
}

void QUIPanelView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The colours are read again before the first paint after a show, so changes made in the host
    // while the view was hidden are picked up.
    RefreshUIColorsFromHost();
    ConnectScrollArea();
    if (QUIPanelManagerDlg* dlg = GetPanelManagerDlg())
        dlg->RefreshState();
}
