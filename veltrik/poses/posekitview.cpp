// QPoseKitView: grid geometry, selection, hover, rubber band, the live weight drag and painting.
#include "poses/posekitview.h"

#include "poses/posekit.h"
#include "stringtable.h"
#include "uipanel/uicolors.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

double Scale() { return OrvaneSDK::GetUIScaleFactor(-1); }
// Truncates toward zero, so pieces scaled apart can add up to less than their scaled sum: at scale
// 1.25, Px(5) is 6 and Px(25) is 31. Layout and hit testing must therefore scale the same pieces
// separately to agree on pixels.
int Px(double v) { return static_cast<int>(v * Scale()); }

// Redraws at once, so a pose applied during a drag shows in the host's views on that mouse move.
// Does nothing without a host interface.
void RedrawNow()
{
    if (Interface* ip = GetCOREInterface())
        ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
}

// With ShiftOrCtrl and AltAlone this splits Shift, Ctrl and Alt combinations into exactly one case
// each; Alt held with Shift or Ctrl counts as ShiftOrCtrl. Other modifiers are ignored.
bool NoModifiers(Qt::KeyboardModifiers m)
{
    return !(m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
}

bool ShiftOrCtrl(Qt::KeyboardModifiers m) { return (m & (Qt::ShiftModifier | Qt::ControlModifier)) != 0; }

bool AltAlone(Qt::KeyboardModifiers m) { return (m & Qt::AltModifier) && !ShiftOrCtrl(m); }

// Held to a byte before the conversion: a colour read from a file can be any float.
int Clamp255(double v) { return v >= 255.0 ? 255 : (v > 0.0 ? static_cast<int>(v) : 0); }

}  // namespace

QPoseKitView::QPoseKitView(QWidget* parent) : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is held, and hover highlighting
    // depends on them.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    UpdateMinimumHeight();
}

// Looked up again on each call instead of kept, because the active kit can change between events,
// even in mid-drag. The result can be null and callers test for it.
PoseKit* QPoseKitView::GetPoseKit() { return NodePoseKit(GetActivePoseKitNode()); }

// ---------------------------------------------------------------- selection

void QPoseKitView::Notify()
{
    if (selectionChanged)
        selectionChanged();
}

void QPoseKitView::ClearSelection(bool notify)
{
    selection.clear();
    if (notify)
        Notify();
    update();
}

void QPoseKitView::SelectPose(int index, bool select, bool notify)
{
    if (select)
        selection.insert(index);
    else
        selection.erase(index);
    if (notify)
        Notify();
    update();
}

// Passes false to SelectPose for each index so that listeners hear of the whole batch once, after
// the last change.
void QPoseKitView::SelectPoses(const std::vector<int>& indices, bool select, bool notify)
{
    for (int i : indices)
        SelectPose(i, select, false);
    if (notify)
        Notify();
    update();
}

// ---------------------------------------------------------------- geometry

int QPoseKitView::GetColumnCount() const
{
    const int W = Px(100), S = Px(5);
    // The left gap is taken off first, then each column needs a card plus a gap. At scale 1, width
    // 320 gives 315 / 105 = 3 columns and 319 gives 2. A widget narrower than one card still gets
    // a column, so dividing by the count is safe from zero.
    return std::max(1, (width() - S) / std::max(1, W + S));
}

int QPoseKitView::GetRowCount() const
{
    PoseKit* kit = GetPoseKit();
    const int n = kit ? kit->NumPoses() : 0;
    if (n < 1)
        return 1;
    const int c = GetColumnCount();
    // Rounds up so a part-filled last row counts: 7 poses in 3 columns give (7 + 2) / 3 = 3 rows.
    return (n + c - 1) / c;
}

// Depends on the current width through the column count, not on the number of poses. At scale 1
// with 3 columns, index 4 is column 1, row 1, so its card starts at (110, 130).
QRect QPoseKitView::GetPoseRect(int index) const
{
    const int W = Px(100), H = Px(120), S = Px(5);
    const int c = GetColumnCount();
    const int col = index % c, row = index / c;
    return QRect(S + col * (W + S), S + row * (H + S), W, H);
}

QRect QPoseKitView::GetThumbRect(int index) const
{
    const QRect r = GetPoseRect(index);
    const int W = Px(100), H = Px(120), S = Px(5), N = Px(25);
    // Leaves the name strip above and a margin on the other three sides; at scale 1 the thumbnail
    // is 90 by 90.
    return QRect(r.left() + S, r.top() + N, W - 2 * S, H - N - S);
}

QRect QPoseKitView::GetNameRect(int index) const
{
    const QRect r = GetPoseRect(index);
    return QRect(r.left() + Px(2), r.top() + Px(2), Px(100) - Px(4), Px(25) - Px(4));
}

int QPoseKitView::GetPoseAt(const QPoint& p) const
{
    PoseKit* kit = GetPoseKit();
    const int n = kit ? kit->NumPoses() : 0;
    if (n < 1)
        return -1;
    const int W = Px(100), H = Px(120), S = Px(5);
    const int c = GetColumnCount();
    const int col = (p.x() - S) / (W + S);
    const int row = (p.y() - S) / (H + S);
    // Integer division truncates toward zero, so a point just left of or above the grid would land
    // in column or row 0; the signs are tested before dividing is trusted.
    if (p.x() - S < 0 || p.y() - S < 0 || col < 0 || col >= c || row < 0)
        return -1;
    const int i = row * c + col;
    if (i < 0 || i >= n)
        return -1;
    // The cell includes the gap after its card, so the card itself is tested last. At scale 1, x =
    // 107 falls in column 0, but that card ends at 104, so the answer is -1.
    return GetPoseRect(i).contains(p) ? i : -1;
}

void QPoseKitView::UpdateMinimumHeight()
{
    const int H = Px(120), S = Px(5);
    int h = (H + S) * GetRowCount() + S;
    // Stretches the view to at least its parent's height, so the space below a short grid still
    // belongs to the view and takes clicks and rubber bands.
    if (QWidget* p = parentWidget())
        h = std::max(h, p->height());
    if (minimumHeight() != h)
        setMinimumHeight(h);
}

void QPoseKitView::UpdateLayout()
{
    UpdateMinimumHeight();
    update();
}

// ---------------------------------------------------------------- pointer

float QPoseKitView::DragWeight(const QPoint& p) const
{
    // Right and up raise the weight, left and down lower it, at one percent per two pixels: 60
    // right and 40 up give (60 + 40) / 2 = 50, a weight of 0.5. The result isn't clamped, so it
    // can be negative or above 1.
    const int d = ((p.x() - dragStart.x()) - (p.y() - dragStart.y())) / 2;
    return static_cast<float>(d) / 100.0f;
}

void QPoseKitView::mousePressEvent(QMouseEvent* event)
{
    pressPos = currentPos = event->pos();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const int i = GetPoseAt(event->pos());
    if (event->button() == Qt::LeftButton) {
        leftButtonDown = true;
        rubberBandArmed = true;
        rubberBandActive = false;
        // A plain press on a thumbnail starts a weight drag; a press elsewhere on the card or with
        // a modifier only changes the selection. The hold opened here stays open across events
        // until the release or a right press closes it.
        if (i >= 0 && GetThumbRect(i).contains(event->pos()) && NoModifiers(mods)) {
            theHold.Begin();
            dragStart = event->pos();
            dragStartGlobal = event->globalPos();
            dragIndex = i;
            dragging = true;
            dragMoved = false;
            selection.clear();
            selection.insert(i);
            Notify();
            update();
            return;
        }
        if (NoModifiers(mods))
            selection.clear();
        if (i >= 0) {
            if (ShiftOrCtrl(mods))
                SelectPose(i, !IsPoseSelected(i), false);
            else if (AltAlone(mods))
                selection.erase(i);
            else
                selection.insert(i);
        }
        Notify();
        update();
        return;
    }
    if (event->button() == Qt::RightButton) {
        // A right press abandons the weight drag: the hold is cancelled before the redraw so the
        // views show the scene without the previewed pose.
        if (dragging) {
            theHold.Cancel();
            dragging = false;
            dragMoved = false;
            unsetCursor();
            RedrawNow();
        }
        if (i >= 0) {
            if (NoModifiers(mods)) {
                // A plain right click on a pose that is already selected keeps the whole
                // selection, so the menu can act on several poses.
                if (!IsPoseSelected(i)) {
                    selection.clear();
                    selection.insert(i);
                    Notify();
                    update();
                }
            } else if (ShiftOrCtrl(mods)) {
                SelectPose(i, false, true);
            } else if (AltAlone(mods)) {
                selection.erase(i);
                Notify();
                update();
            }
        }
        // Asked for on empty space too, with index -1, and after the selection has been updated.
        if (contextMenuRequested)
            contextMenuRequested(event->globalPos(), i);
    }
}

// Lets a weight drag go on past the screen edge by moving the cursor to the opposite side. Both
// drag origins move by the same amount, so the distance dragged, and with it the weight, doesn't
// jump.
void QPoseKitView::WrapCursor(const QPoint& global)
{
    QScreen* screen = QGuiApplication::screenAt(global);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect r = screen->geometry();
    const int M = Px(10);
    int x = global.x(), y = global.y();
    // Lands exactly on the margin, which neither test counts as outside, so the next move doesn't
    // wrap straight back. On a screen spanning 0 to 1919 with margin 10, x = 1915 becomes 10, a
    // shift of -1905.
    if (x > r.right() - M)
        x = r.left() + M;
    else if (x < r.left() + M)
        x = r.right() - M;
    if (y > r.bottom() - M)
        y = r.top() + M;
    else if (y < r.top() + M)
        y = r.bottom() - M;
    if (x != global.x() || y != global.y()) {
        const QPoint shift(x - global.x(), y - global.y());
        dragStart += shift;
        dragStartGlobal += shift;
        QCursor::setPos(screen, x, y);
        wrapShift = shift;
    }
}

void QPoseKitView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->pos();
    const int i = GetPoseAt(p);
    const bool onThumb = i >= 0 && GetThumbRect(i).contains(p);
    if (i != hoverIndex || onThumb != hoverOnThumb) {
        hoverIndex = i;
        hoverOnThumb = onThumb;
        update();
    }
    if (onThumb && !dragging && !leftButtonDown)
        setCursor(Qt::OpenHandCursor);
    else if (!dragging && !rubberBandActive)
        unsetCursor();

    if (!dragging) {
        if (leftButtonDown && (event->buttons() & Qt::LeftButton) && rubberBandArmed) {
            currentPos = p;
            // Small movements below the platform's drag distance stay a click, so a shaky press
            // doesn't start a band.
            if (!rubberBandActive && (currentPos - pressPos).manhattanLength() >= QApplication::startDragDistance())
                rubberBandActive = true;
            if (rubberBandActive) {
                hoverIndex = -1;
                hoverOnThumb = false;
                update();
            }
        }
        return;
    }
    const int d = ((p.x() - dragStart.x()) - (p.y() - dragStart.y())) / 2;
    if (!dragMoved) {
        // Until this threshold is passed the release counts as a click and applies full weight.
        // Since d is half the combined movement, at scale 1 it takes 6 pixels straight right;
        // moving equally right and down leaves d at 0.
        if (std::abs(d) < Px(3))
            return;
        dragMoved = true;
        setCursor(Qt::ClosedHandCursor);
    }
    // Drops the previous preview and starts again, so each move applies the pose to the scene as
    // it was at the press instead of on top of the last preview.
    theHold.Cancel();
    theHold.Begin();
    // WrapCursor sets this only when it wraps, so an old shift has to be cleared first. This
    // event's position predates the jump while dragStart has already moved, hence the shift added
    // to p below.
    wrapShift = QPoint();
    WrapCursor(event->globalPos());
    if (PoseKit* kit = GetPoseKit())
        kit->ApplyPose(dragIndex, DragWeight(p + wrapShift), false, false);
    RedrawNow();
}

// Expects the hold to be accepted or cancelled already; it resets the view's drag state and
// redraws the scene.
void QPoseKitView::EndDrag()
{
    dragging = false;
    dragMoved = false;
    leftButtonDown = false;
    unsetCursor();
    RedrawNow();
}

void QPoseKitView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        update();
        return;
    }
    if (dragging) {
        PoseKit* kit = GetPoseKit();
        // The active kit may have gone since the press; the hold still has to be closed.
        if (!kit) {
            theHold.Cancel();
        } else if (!dragMoved) {
            kit->ApplyPose(dragIndex, 1.0f, false, false);
            theHold.Accept(GetString(581));
        } else {
            // Replaces the last preview with one application at the release point, so the accepted
            // step holds just the final pose. No wrapShift is added, since dragStart already
            // matches the cursor's position after any wrap.
            theHold.Cancel();
            theHold.Begin();
            kit->ApplyPose(dragIndex, DragWeight(event->pos()), false, false);
            theHold.Accept(GetString(581));
        }
        EndDrag();
        update();
        return;
    }
    if (rubberBandActive) {
        const QRect band = QRect(pressPos, event->pos()).normalized();
        const Qt::KeyboardModifiers mods = event->modifiers();
        PoseKit* kit = GetPoseKit();
        const int n = kit ? kit->NumPoses() : 0;
        for (int i = 0; i < n; ++i) {
            // Touching a card is enough; it needn't lie wholly inside the band. The modifiers that
            // count here are those held at release.
            if (!GetPoseRect(i).intersects(band))
                continue;
            if (ShiftOrCtrl(mods))
                SelectPose(i, !IsPoseSelected(i), false);
            else if (AltAlone(mods))
                selection.erase(i);
            else
                selection.insert(i);
        }
        Notify();
        update();
    }
    leftButtonDown = false;
    rubberBandArmed = false;
    rubberBandActive = false;
    update();
}

void QPoseKitView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (hoverIndex != -1) {
        hoverIndex = -1;
        hoverOnThumb = false;
        unsetCursor();
        update();
    }
}

void QPoseKitView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width can change the column count, and with it the number of rows and the height
    // needed.
    UpdateMinimumHeight();
}

void QPoseKitView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    RefreshUIColorsFromHost();
}

// ---------------------------------------------------------------- painting

void QPoseKitView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.fillRect(rect(), UIPanelColors::background);
    const double s = Scale();
    PoseKit* kit = GetPoseKit();
    const int n = kit ? kit->NumPoses() : 0;
    for (int i = 0; i < n; ++i) {
        const Pose* pose = kit->GetPose(i);
        if (!pose)
            continue;
        const QRect card = GetPoseRect(i);
        QColor fill(Clamp255(pose->color.r * 255.0), Clamp255(pose->color.g * 255.0), Clamp255(pose->color.b * 255.0),
                    255);
        // Uses the pose's own colour unless the pointer is over the card; a held left button takes
        // precedence over the darkening for the thumbnail.
        if (i == hoverIndex && !rubberBandActive) {
            if (leftButtonDown)
                fill = GetPressedButtonDarkColor();
            else if (hoverOnThumb)
                fill = QColor(Clamp255(fill.red() * 0.56), Clamp255(fill.green() * 0.56), Clamp255(fill.blue() * 0.56));
        }
        const bool selected = IsPoseSelected(i) && !rubberBandActive;
        const int penWidth = selected ? static_cast<int>(2 * s) : static_cast<int>(s);
        QPen pen(selected ? GetSelectionHighlightLightColor() : UIPanelColors::uiborder, penWidth, Qt::SolidLine,
                 Qt::SquareCap, Qt::BevelJoin);
        // Chosen from the final fill, after any hover change, so the name stays readable on the
        // darkened card.
        const QColor textColor = GetContrastTextColor(fill, false);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setPen(pen);
        painter.setBrush(fill);
        // A pen is centred on its path, so the outline is pulled in by half its width to stay
        // within the card.
        const double half = penWidth / 2.0;
        const double radius = static_cast<int>(5 * s);
        painter.drawRoundedRect(QRectF(card).adjusted(half, half, -half, -half), radius, radius);

        QFont font = painter.font();
        font.setWeight(50);
        painter.setFont(font);
        painter.setPen(textColor);
        const QRect nameRect = GetNameRect(i);
        const QString name = QString::fromWCharArray(pose->name.c_str());
        painter.drawText(nameRect, Qt::AlignCenter,
                         painter.fontMetrics().elidedText(name, Qt::ElideRight, nameRect.width()));

        const QRect thumbRect = GetThumbRect(i);
        // The clip is set between save and restore so it doesn't carry over to the next card.
        painter.save();
        painter.setClipRect(thumbRect);
        QImage image;
        if (!pose->thumbnail.empty())
            image.loadFromData(pose->thumbnail.data(), static_cast<int>(pose->thumbnail.size()));
        // An empty thumbnail and data that can't be decoded both end up as a null image and are
        // drawn black.
        if (image.isNull())
            painter.fillRect(thumbRect, Qt::black);
        else
            painter.drawImage(thumbRect, image);
        painter.restore();
    }
    // Drawn after the cards so the band lies on top of them.
    if (rubberBandActive) {
        const int w = static_cast<int>(s);
        // At a scale below 1 the width truncates to 0, so the pen is held to at least one pixel.
        QPen pen(UIPanelColors::text, std::max(1, w), Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const double half = w / 2.0;
        painter.drawRect(QRectF(QRect(pressPos, currentPos).normalized()).adjusted(half, half, -half, -half));
    }
}
