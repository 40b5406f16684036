// QUIPanelView input: left-button selection, move and resize, use-mode actions, middle-button panning, value drags
// of sliders and spinners, right-button gestures, keys, focus loss, wheel and cursor.
#include "uipanel/uipanelview.h"

#include "stringtable.h"
#include "uipanel/uipanelmanager.h"
#include "veltrikinterface.h"

#include <orvane/core.h>
#include <orvane/hold.h>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPolygon>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

TimeValue Now() { return GetCOREInterface()->GetTime(); }

// Wraps a single index for the panel's list-taking calls, such as SelectControls, DeselectControls
// and CallActions.
Tab<int> One(int i)
{
    Tab<int> t;
    t.Append(1, &i);
    return t;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
float Lerp(float a, float b, float t) { return a + (b - a) * t; }
// Tests the lower bound first and returns at once, so reversed bounds resolve differently in the
// three clamps: for v 5, lo 10, hi 0 this one gives 10, ClampRaise gives 0 and ClampSorted gives
// 5. Swapping one for another changes results for controls whose minimum lies above their maximum.
float ClampMinMax(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Applies the two tests one after the other, so with reversed bounds the upper one has the last
// word: 5 with lo 10 and hi 0 is raised to 10, then cut to 0.
float ClampRaise(float v, float lo, float hi)
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}
// Puts the bounds in order first because std::clamp is undefined when its lower bound exceeds the
// upper one. A range that runs from high to low therefore still works.
float ClampSorted(float v, float a, float b) { return std::clamp(v, std::min(a, b), std::max(a, b)); }

// Falls back to def when the block does not have the parameter, which lets callers read optional
// settings such as the step scales without checking first.
float GetF(IParamBlock2* pb, ParamID id, TimeValue t, float def = 0.0f)
{
    return HasParam(pb, id) ? pb->GetFloat(id, t) : def;
}
// Read at time 0 and taken as 0 when absent. Callers treat 0 as horizontal, 1 as vertical and 2 as
// both axes or the control's own diagonal.
int TypeOf(IParamBlock2* pb) { return HasParam(pb, uic_type) ? pb->GetInt(uic_type, 0) : 0; }

// The clock starts on the first call, so a value means nothing by itself; only the difference
// between two calls is useful.
std::int64_t NowNs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.nsecsElapsed();
}

// Adds the modifiers held on the keyboard right now to those the event carries. It can add a
// modifier but not remove one, so a key seen by either source counts.
Qt::KeyboardModifiers Mods(Qt::KeyboardModifiers m)
{
    return m | (QGuiApplication::queryKeyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier |
                                                             Qt::AltModifier));
}

}  // namespace

// True from the left press on, even before anything moves, because leftButtonDown alone is enough.
// DragEdgePaint relies on this to paint on a plain click as well.
bool QUIPanelView::InDrag() const
{
    return leftButtonDown || transforming || valueDragging || rubberBandActive || panning;
}

// repaint() draws before it returns, unlike update(). Storing the time afterwards makes the
// interval in DragRepaint count from this paint too.
void QUIPanelView::PaintNow()
{
    repaint();
    lastImmediatePaint = NowNs();
}

namespace {
// Paints the view at once when the press or release it watches began or ended a drag (the drag's first and last
// frames are never left to the queued paint).
class DragEdgePaint {
public:
    // Samples the drag state before the handler changes it; the destructor compares it with the
    // state after.
    explicit DragEdgePaint(QUIPanelView* v) : view(v), before(v->InDrag()) {}
    ~DragEdgePaint()
    {
        // Runs on every return path of the handler that owns the guard. A drag that was on at
        // entry covers the release that ends it, and a drag that is on now covers the press that
        // began it; when neither holds, nothing is painted here.
        if (view && (before || view->InDrag()))
            view->PaintNow();
    }
    DragEdgePaint(const DragEdgePaint&) = delete;
    DragEdgePaint& operator=(const DragEdgePaint&) = delete;

private:
    QPointer<QUIPanelView> view;  // a click's action may close the manager and its view
    bool before;
};
}  // namespace

// Limits synchronous paints during a drag to one per 12 ms and leaves the moves between to Qt's
// queued paint, which merges requests. With the last immediate paint at 0 ms, a move at 5 ms is
// queued and one at 13 ms paints at once and becomes the new reference.
void QUIPanelView::DragRepaint()
{
    const std::int64_t now = NowNs();
    if (now - lastImmediatePaint >= 12000000) {
        repaint();
        lastImmediatePaint = now;
    } else {
        update();
    }
}

// ---------------------------------------------------------------- cursor

void QUIPanelView::UpdateCursor(const QPoint& pos)
{
    if (panning) {
        setCursor(Qt::ClosedHandCursor);
        return;
    }
    // The pressed control decides the shape for the whole drag, wherever the pointer is. Sliders
    // match no branch below and keep the arrow.
    if (valueDragging) {
        Qt::CursorShape shape = Qt::ArrowCursor;
        UIPanel* panel = GetViewPanel();
        UIControl* c = panel ? panel->GetControl(pressedIndex) : nullptr;
        if (c && c->ClassID() == UI2DSPINNER_CLASS_ID) {
            shape = Qt::SizeAllCursor;
        } else if (c && c->ClassID() == UISPINNER_CLASS_ID) {
            const int type = TypeOf(c->pblock);
            if (type == 0) {
                shape = Qt::SizeHorCursor;
            } else if (type == 1) {
                shape = Qt::SizeVerCursor;
            } else if (type == 2) {
                float p[2], s[2];
                GetControlGeometry(c, p, s);
                // The signed size gives the direction of the control's diagonal in degrees, with y
                // growing downwards. A size of (100, 10) gives about 6 and a horizontal cursor,
                // (100, 100) gives 45 and the falling diagonal, (100, -100) gives -45 and the
                // rising one.
                const double a = std::atan2(s[1], s[0]) * 57.29577951308232;
                if ((a >= -22.5 && a < 22.5) || a < -157.5 || a >= 157.5)
                    shape = Qt::SizeHorCursor;
                else if ((a >= 22.5 && a < 67.5) || (a >= -157.5 && a < -112.5))
                    shape = Qt::SizeFDiagCursor;
                else if ((a >= 67.5 && a < 112.5) || (a >= -112.5 && a < -67.5))
                    shape = Qt::SizeVerCursor;
                else
                    shape = Qt::SizeBDiagCursor;
            }
        }
        setCursor(shape);
        return;
    }
    if (IsUIPanelTransforming()) {
        // While a transform runs the grabbed handle keeps its cursor even if the pointer slips off
        // it; otherwise the shape follows what lies under the pointer, with the cross for codes
        // not listed.
        const int code = transforming ? transformHandle : HitTestSelection(pos, nullptr);
        Qt::CursorShape shape = Qt::CrossCursor;
        switch (code) {
        case kHitMove: shape = Qt::SizeAllCursor; break;
        case kHitTopLeft: case kHitBottomRight: shape = Qt::SizeFDiagCursor; break;
        case kHitTop: case kHitBottom: shape = Qt::SizeVerCursor; break;
        case kHitTopRight: case kHitBottomLeft: shape = Qt::SizeBDiagCursor; break;
        case kHitRight: case kHitLeft: shape = Qt::SizeHorCursor; break;
        default: break;
        }
        setCursor(shape);
        return;
    }
    setCursor(Qt::ArrowCursor);
}

// ---------------------------------------------------------------- mouse

void QUIPanelView::mousePressEvent(QMouseEvent* e)
{
    const QPoint pos = e->pos();
    lastMousePos = pos;
    if (e->button() == Qt::RightButton) {
        RightPress(e);
        return;
    }
    DragEdgePaint edge(this);
    if (e->button() == Qt::MiddleButton) {
        setFocus(Qt::MouseFocusReason);
        QScrollArea* area = FindScrollArea();
        if (!area)
            return;
        // Panning takes over from a running left-button drag, which is given up first so that the
        // two do not both react to the next moves.
        CancelValueDrag();
        CancelTransform();
        panning = true;
        // The start is kept in global coordinates because scrolling moves the view itself under
        // the pointer. Local positions would shift with each scroll step and feed back into the
        // distance.
        panStartGlobal = e->globalPos();
        panStartH = area->horizontalScrollBar() ? area->horizontalScrollBar()->value() : 0;
        panStartV = area->verticalScrollBar() ? area->verticalScrollBar()->value() : 0;
        UpdateCursor(pos);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;

    // Ends a drag left over from an earlier press before its records, flags and hold are replaced
    // by those of the new one.
    CancelValueDrag();
    CancelTransform();
    setFocus(Qt::MouseFocusReason);
    leftButtonDown = true;
    // The top-left corner stays at the press point and the bottom-right corner follows the
    // pointer. Value drags read both corners as their start and current position, so this
    // rectangle serves more than the rubber band.
    rubberBandRect = QRect(pos, pos);
    int index = -1;
    const SelectionHit code = HitTestSelection(pos, &index);
    pressedIndex = index;
    UIPanel* panel = GetViewPanel();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool shift = mods & Qt::ShiftModifier, ctrl = mods & Qt::ControlModifier, alt = mods & Qt::AltModifier;

    if (IsUIPanelTransforming()) {
        if (code != kHitNone && panel && panel->pblock) {
            IParamBlock2* pb = panel->GetControlPBlock(index);
            if (code == kHitMove && index >= 0 && pb) {
                // A plain press on a control that is already selected leaves the selection alone,
                // so that a group can be dragged by any of its members. Alt removes the control,
                // Shift or Ctrl flips it, and a plain press on an unselected control selects it.
                // Presses on resize handles skip this block.
                const bool selected = UIPanel::IsControlSelected(pb);
                if (alt)
                    panel->DeselectControls(One(index));
                else if (shift || ctrl)
                    selected ? panel->DeselectControls(One(index)) : panel->SelectControls(One(index), false);
                else if (!selected)
                    panel->SelectControls(One(index), true);
            }
            // Must follow the selection change above, since the bounds and records have to
            // describe the controls that will really move.
            transformStartBounds = GetSelectionBounds();
            transformRecords.clear();
            if (transformStartBounds.isValid()) {
                const int n = panel->pblock->Count(uip_uiControls);
                for (int i = 0; i < n; ++i) {
                    if (!UIPanel::IsControlSelected(panel->GetControlPBlock(i)))
                        continue;
                    float p[2], s[2];
                    if (!GetControlViewRect(i, p, s))
                        continue;
                    // Keeps the geometry in view pixels as it was at the press. CommitTransform
                    // computes from these values and not from intermediate ones, so rounding does
                    // not add up during the drag.
                    transformRecords.push_back({i, p[0], p[1], s[0], s[1]});
                }
            }
            // The list may be empty here, for example after an Alt press removed the last selected
            // control. The press then falls through to a rubber band instead of a transform.
            if (!transformRecords.empty()) {
                transformHandle = code;
                transforming = true;
                // This hold stays open through the drag. CommitTransform accepts it as one undo
                // step, or cancels it if the panel has gone.
                theHold.Begin();
                NotifySelectionChanged();
                UpdateCursor(pos);
                return;
            }
        }
        transformHandle = 0;
        rubberBandActive = true;
        update();
        return;
    }

    // Set before the control's class is known. Actions and value drags clear it again; pickers and
    // toggles leave it on, so a press on them can still grow into a rubber band.
    rubberBandActive = true;
    if (index < 0 || !panel) {
        update();
        return;
    }
    UIControl* c = panel->GetControl(index);
    if (!c || !c->pblock) {
        NotifySelectionChanged();
        return;
    }
    const Class_ID cid = c->ClassID();
    if (cid == UIACTION_CLASS_ID) {
        // An action fires on the press and does not select its control. With the band off, the
        // release that follows leaves the selection as it is.
        rubberBandActive = false;
        panel->CallActions(One(index));
        update();
        return;
    }
    // With a modifier held, a press on a control other than an action only edits the selection:
    // toggles do not flip and value drags do not start.
    if (shift || ctrl || alt) {
        if (alt)
            panel->DeselectControls(One(index));
        else
            UIPanel::IsControlSelected(c->pblock) ? panel->DeselectControls(One(index))
                                                   : panel->SelectControls(One(index), false);
    } else if (cid == UIPICKER_CLASS_ID) {
        panel->SelectControls(One(index), true);
    } else if (cid == UITOGGLE_CLASS_ID || cid == UIVISIBILITY_CLASS_ID) {
        panel->SelectControls(One(index), true);
        const TimeValue t = Now();
        // Without a state parameter a visibility control counts as on and a toggle as off.
        const bool def = cid == UIVISIBILITY_CLASS_ID;
        const bool s = HasParam(c->pblock, uic_state) ? c->pblock->GetInt(uic_state, t) != 0 : def;
        theHold.Begin();
        const int n = panel->pblock->Count(uip_uiControls);
        for (int i = 0; i < n; ++i) {
            UIControl* o = panel->GetControl(i);
            if (!o || !o->pblock || o->ClassID() != cid || !HasParam(o->pblock, uic_state))
                continue;
            // The new state is the inverse of the pressed control's, not of each control's own, so
            // controls changed together end up equal: if the pressed one is on, all of them go
            // off.
            if (i == index || UIPanel::IsControlSelected(o->pblock))
                o->pblock->SetValue(uic_state, t, s ? 0 : 1);
        }
        if (theHold.Holding())
            theHold.Accept(GetString(282));
        update();
    } else if (cid == UISLIDER_CLASS_ID || cid == UISPINNER_CLASS_ID || cid == UI2DSLIDER_CLASS_ID ||
               cid == UI2DSPINNER_CLASS_ID) {
        // StartValueDrag sends its own selection notice on the paths that got as far as a valid
        // control, hence the return before the shared one at the end.
        StartValueDrag(pos);
        return;
    } else {
        panel->SelectControls(One(index), true);
    }
    NotifySelectionChanged();
}

void QUIPanelView::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->pos();
    lastMousePos = pos;
    // Moves just the one corner, so the rectangle is inside out when the pointer goes left of or
    // above the press point. Value drags need that sign; the rubber band normalises the rectangle
    // on release.
    rubberBandRect.setBottomRight(pos);
    if (panning) {
        if (QScrollArea* area = FindScrollArea()) {
            // The content follows the hand: a pointer 30 pixels to the right of the start lowers
            // the horizontal bar by 30 from its starting value. Working from the start values
            // rather than the last move keeps the grabbed point under the pointer after the bar
            // has hit its limit.
            const QPoint d = e->globalPos() - panStartGlobal;
            if (QScrollBar* h = area->horizontalScrollBar())
                h->setValue(panStartH - d.x());
            if (QScrollBar* v = area->verticalScrollBar())
                v->setValue(panStartV - d.y());
        }
        if (IsUIPanelTransforming())
            DragRepaint();
        return;
    }
    const int old = hoverIndex;
    // Kept up to date during left drags too, but a change of hover asks for a paint by itself only
    // when no button is down.
    hoverIndex = HitTestControls(pos);
    if (!leftButtonDown) {
        UpdateCursor(pos);
        if (hoverIndex != old)
            update();
    } else if (valueDragging) {
        ValueDragMove();
        DragRepaint();
    } else if (transforming) {
        // The controls' parameters are not written while the transform is dragged; that waits for
        // CommitTransform. Only the view's size and picture follow here.
        UpdateViewSize();
        DragRepaint();
    } else if (rubberBandActive) {
        DragRepaint();
    } else {
        UpdateCursor(pos);
        update();
    }
}

// Maps every recorded rectangle from the bounds at the press to the current ones and writes the
// result in panel units. With start left 100 and width 200, live left 100 and width 300, sx is
// 1.5: a control at x 150, width 40 goes to 175 and 60 in view pixels. At a scale of 2 it is
// stored as position 88 and size 30.
void QUIPanelView::CommitTransform(const QPoint& pos)
{
    UIPanel* panel = GetViewPanel();
    const QRect live = GetTransformRect();
    const QRect start = transformStartBounds;
    // A start rectangle without extent in one direction cannot be scaled, so that axis keeps its
    // size and only moves.
    const double sx = start.width() == 0 ? 1.0 : double(live.width()) / start.width();
    const double sy = start.height() == 0 ? 1.0 : double(live.height()) / start.height();
    const float s = Scale();
    const TimeValue t = Now();
    // A still click rewrites the controls too: they end on whole panel units, in one undo step.
    if (panel) {
        // Halves go up for negative values as well: -2.5 becomes -2, where std::round would give
        // -3.
        auto roundHalfUp = [](double v) { return std::floor(v + 0.5); };
        for (const TransformRecord& r : transformRecords) {
            IParamBlock2* pb = panel->GetControlPBlock(r.controlIndex);
            if (!pb)
                continue;
            const double nx = roundHalfUp((r.x - start.left()) * sx + live.left());
            const double ny = roundHalfUp((r.y - start.top()) * sy + live.top());
            // Sizes below one pixel are taken as one, so that a control without extent can still
            // grow with the selection.
            const double w0 = std::fabs(r.width) < 1 ? 1.0 : r.width;
            const double h0 = std::fabs(r.height) < 1 ? 1.0 : r.height;
            double nw = roundHalfUp(w0 * sx), nh = roundHalfUp(h0 * sy);
            // A strong reduction could round the size to zero and leave a control that later
            // resizing could not scale back.
            if (nw == 0)
                nw = 1;
            if (nh == 0)
                nh = 1;
            // View pixels back to panel units, rounded to whole units (no drift at UI scales above 1).
            auto units = [s](double v) {
                // A non-zero size that would round to no units is kept at one unit with its sign:
                // 1 pixel at a scale of 4 is 0.25, rounds to 0 and is stored as 1. The sign
                // matters because a negative size means a mirrored control.
                const double u = std::round(v / s);
                return float(u == 0 && v != 0 ? (v > 0 ? 1 : -1) : u);
            };
            pb->SetValue(uic_position, t, Point2(float(std::round(nx / s)), float(std::round(ny / s))));
            pb->SetValue(uic_size, t, Point2(units(nw), units(nh)));
        }
        if (theHold.Holding())
            theHold.Accept(GetString(282));
    } else if (theHold.Holding()) {
        // Without a panel nothing was written, so the hold opened at the press is dropped and
        // leaves no empty undo step.
        theHold.Cancel();
    }
    transforming = false;
    transformHandle = 0;
    transformRecords.clear();
    UpdateViewSize();
    if (selectionChanged)
        selectionChanged();
    update();
    UpdateCursor(pos);
}

void QUIPanelView::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pos = e->pos();
    DragEdgePaint edge(this);
    if (e->button() == Qt::MiddleButton) {
        if (panning) {
            panning = false;
            UpdateCursor(pos);
        }
        return;
    }
    // A release with no recorded left press does nothing, as after a picker's double click, which
    // clears the flag itself.
    if (e->button() != Qt::LeftButton || !leftButtonDown)
        return;
    leftButtonDown = false;
    pressedIndex = -1;
    if (transforming) {
        CommitTransform(pos);
    } else if (valueDragging) {
        ValueDragRelease();
        UpdateCursor(pos);
    } else if (rubberBandActive) {
        UIPanel* panel = GetViewPanel();
        const bool edit = IsUIPanelTransforming();
        const QRect band = rubberBandRect.normalized();
        Tab<int> hits;
        if (panel && panel->pblock) {
            const int n = panel->pblock->Count(uip_uiControls);
            for (int i = 0; i < n; ++i) {
                UIControl* c = panel->GetControl(i);
                if (!c || !c->pblock)
                    continue;
                float p[2], s[2];
                if (!GetControlViewRect(i, p, s))
                    continue;
                if (ControlIntersectsRect(c, MakeControlQRect(p, s), band, edit))
                    hits.Append(1, &i);
            }
            const Qt::KeyboardModifiers m = e->modifiers();
            const bool shift = m & Qt::ShiftModifier, ctrl = m & Qt::ControlModifier, alt = m & Qt::AltModifier;
            // Travel below 3 pixels on both axes counts as a click: 2 right and 2 down is a click,
            // 3 right is already a band.
            if (band.right() - band.left() < 3 && band.bottom() - band.top() < 3) {
                // The press has already handled modifiers and single controls. What is left for a
                // still click is to clear the selection on empty ground, or to reduce a multiple
                // selection to the control under the pointer.
                if (!shift && !ctrl && !alt && (hits.Count() == 0 || panel->GetSelectedControlsCount() > 1)) {
                    panel->SelectControls(hits, true);
                    NotifySelectionChanged();
                }
            } else if (ctrl) {
                if (hits.Count())
                    panel->SelectControls(hits, false);
                NotifySelectionChanged();
            } else if (alt) {
                if (hits.Count())
                    panel->DeselectControls(hits);
                NotifySelectionChanged();
            } else if (shift) {
                // Shift flips each hit. The hits are sorted into two lists by their state before
                // either call, because deselecting and selecting in one pass over changing states
                // could flip a control twice.
                Tab<int> de, se;
                for (int k = 0; k < hits.Count(); ++k) {
                    int i = hits[k];
                    (UIPanel::IsControlSelected(panel->GetControlPBlock(i)) ? de : se).Append(1, &i);
                }
                if (de.Count())
                    panel->DeselectControls(de);
                if (se.Count())
                    panel->SelectControls(se, false);
                NotifySelectionChanged();
            } else {
                panel->SelectControls(hits, true);
                NotifySelectionChanged();
            }
        }
        rubberBandActive = false;
    }
    update();
}

void QUIPanelView::mouseDoubleClickEvent(QMouseEvent* e)
{
    lastMousePos = e->pos();
    // The second click of the right or middle button is no press (no second gesture, no new pan); its release and
    // the context menu still come. Qt's own handling would turn it into a press.
    if (e->button() != Qt::LeftButton) {
        e->accept();
        return;
    }
    UIPanel* panel = GetViewPanel();
    // Looks for a control only in use mode; in edit mode the index stays -1 and the double click
    // is handled as an ordinary press.
    const int index = !IsUIPanelTransforming() && panel ? HitTestControls(e->pos()) : -1;
    // A left double click is one more press, except on a picker in use mode, whose double click is its secondary
    // action.
    if (index < 0) {
        mousePressEvent(e);
        return;
    }
    UIControl* c = panel->GetControl(index);
    if (c && c->ClassID() == UIPICKER_CLASS_ID) {
        panel->SelectControls(One(index), true);
        panel->SecondaryAction(One(index));
        // Clears the press state so that the release belonging to this double click returns early
        // and does not touch the selection again.
        leftButtonDown = rubberBandActive = false;
        pressedIndex = -1;
        NotifySelectionChanged();
        update();
        return;
    }
    QMouseEvent press(QEvent::MouseButtonPress, e->localPos(), e->windowPos(), e->screenPos(), e->button(),
                      e->buttons(), e->modifiers());
    mousePressEvent(&press);
}

void QUIPanelView::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    if (hoverIndex != -1) {
        hoverIndex = -1;
        update();
    }
}

void QUIPanelView::wheelEvent(QWheelEvent* e)
{
    if (QScrollArea* area = FindScrollArea())
        if (QScrollBar* v = area->verticalScrollBar()) {
            // Qt reports 120 for one notch of a common wheel. A delta of 240 gives 2 notches and
            // scrolls up by 6 single steps; negative deltas scroll down.
            const int notches = e->angleDelta().y() / 120;
            v->setValue(v->value() - 3 * v->singleStep() * notches);
        }
    repaint();
    e->accept();
}

// ---------------------------------------------------------------- value drag

void QUIPanelView::StartValueDrag(const QPoint& p)
{
    UIPanel* panel = GetViewPanel();
    UIControl* P = panel ? panel->GetControl(pressedIndex) : nullptr;
    if (!P || !P->pblock)
        return;
    // A control that is already selected keeps its group, so the other selected value controls
    // move along with it.
    if (!UIPanel::IsControlSelected(P->pblock))
        panel->SelectControls(One(pressedIndex), true);
    const TimeValue t = Now();
    const float s = Scale();
    valueDragRecords.clear();
    const int n = panel->pblock->Count(uip_uiControls);
    for (int i = 0; i < n; ++i) {
        UIControl* c = panel->GetControl(i);
        if (!c || !c->pblock || !UIPanel::IsControlSelected(c->pblock))
            continue;
        IParamBlock2* pb = c->pblock;
        const Class_ID cid = c->ClassID();
        ValueDragRecord r;
        r.controlIndex = i;
        float pos[2] = {0, 0}, size[2] = {0, 0};
        GetControlViewRect(i, pos, size);
        r.rectX = pos[0];
        r.rectY = pos[1];
        r.rectW = size[0];
        r.rectH = size[1];
        // Position of a value in its range, from 0 to 1: 15 in 10 to 30 gives 0.25. A reversed
        // range works too, 25 in 30 to 10 also giving 0.25, and an empty range gives 0 instead of
        // dividing by zero.
        auto norm = [](float v, float lo, float hi) { return hi == lo ? 0.0f : (v - lo) / (hi - lo); };
        if (cid == UISLIDER_CLASS_ID || cid == UISPINNER_CLASS_ID) {
            const bool slider = cid == UISLIDER_CLASS_ID;
            r.dragKind = slider ? kDragSlider : kDragSpinner;
            const float v = GetF(pb, uic_value, t);
            // Limits are read at time 0, while the value itself is read at the current time.
            r.valueMin = GetF(pb, uic_value_min, 0);
            r.valueMax = GetF(pb, uic_value_max, 0);
            r.currentValue = v;
            r.orientation = TypeOf(pb);
            if (slider) {
                r.startT = norm(v, r.valueMin, r.valueMax);
                r.stepScale = 0.1f;
                r.knobRadius = GetF(pb, uic_joystick_radius, 0) * s;
                r.absolute = true;
            } else {
                r.startValue = v;
                r.stepScale = GetF(pb, uic_scale, 0, 0.1f);
                r.knobRadius = 6.0f;
            }
        } else if (cid == UI2DSLIDER_CLASS_ID || cid == UI2DSPINNER_CLASS_ID) {
            const bool slider = cid == UI2DSLIDER_CLASS_ID;
            r.dragKind = slider ? kDragSlider2D : kDragSpinner2D;
            r.valueMin = 0;
            r.valueMax = 1;
            const float x = GetF(pb, uic_x_value, t), y = GetF(pb, uic_y_value, t);
            r.xMin = GetF(pb, uic_x_value_min, 0);
            r.xMax = GetF(pb, uic_x_value_max, 0);
            r.yMin = GetF(pb, uic_y_value_min, 0);
            r.yMax = GetF(pb, uic_y_value_max, 0);
            r.currentX = x;
            r.currentY = y;
            if (slider) {
                r.startTX = norm(x, r.xMin, r.xMax);
                r.startTY = norm(y, r.yMin, r.yMax);
                r.knobRadius = GetF(pb, uic_joystick_radius, 0) * s;
                r.absolute = true;
            } else {
                r.startX = x;
                r.startY = y;
                r.xScale = GetF(pb, uic_x_scale, 0, 0.1f);
                r.yScale = GetF(pb, uic_y_scale, 0, 0.1f);
                r.knobRadius = 6.0f;
            }
        } else {
            // Other selected classes, such as pickers or toggles, have no value to drag and get no
            // record.
            continue;
        }
        valueDragRecords.push_back(r);
    }
    if (valueDragRecords.empty()) {
        NotifySelectionChanged();
        return;
    }
    valueDragging = true;
    valueDragMoved = false;
    rubberBandActive = false;
    // Opened before the body tests below, so each failing test must leave through
    // CancelStartedValueDrag, which closes it again.
    theHold.Begin();

    float R[2], Z[2];
    GetControlViewRect(pressedIndex, R, Z);
    const Class_ID pc = P->ClassID();
    const int ptype = TypeOf(P->pblock);
    bool body = false;
    if (pc == UISPINNER_CLASS_ID) {
        HitTestSpinner(P, R, Z, p, &body);
        if (!body)
            return CancelStartedValueDrag();
        const bool up = IsSpinnerUpArrow(p, R, Z, ptype);
        spinnerUpPressed = up;
        spinnerDownPressed = !up;
        const float sign = up ? 1.0f : -1.0f;
        for (ValueDragRecord& r : valueDragRecords) {
            if (r.dragKind == kDragSpinner) {
                // The press alone makes one step: a start value of 5 with a step of 0.1 becomes
                // 5.1 on the up arrow. The step is taken from startValue, so ValueDragMove can
                // recompute it without adding it twice.
                r.currentValue = ClampRaise(r.startValue + sign * r.stepScale, r.valueMin, r.valueMax);
            } else if (r.dragKind == kDragSpinner2D) {
                // A one-axis spinner drives only the matching axis of selected 2D spinners: type 0
                // moves x, type 1 moves y and type 2 moves both.
                const float dx = ptype == 0 || ptype == 2 ? sign * r.xScale : 0.0f;
                const float dy = ptype == 1 || ptype == 2 ? sign * r.yScale : 0.0f;
                r.currentX = ClampMinMax(r.startX + dx, r.xMin, r.xMax);
                r.currentY = ClampMinMax(r.startY + dy, r.yMin, r.yMax);
            }
        }
    } else if (pc == UISLIDER_CLASS_ID) {
        HitTestSlider(P, R, Z, p, &body);
        if (!body)
            return CancelStartedValueDrag();
        const float tt = Clamp01(SliderPositionFromPoint(p, R, Z, ptype, GetF(P->pblock, uic_joystick_radius, 0) *
                                                                            Scale()));
        for (ValueDragRecord& r : valueDragRecords) {
            if (r.dragKind == kDragSlider) {
                // The position is shared but the range is each control's own: at 0.25 a slider
                // from 0 to 100 gets 25 and one from 0 to 8 gets 2.
                r.currentValue = Lerp(r.valueMin, r.valueMax, tt);
            } else if (r.dragKind == kDragSlider2D) {
                if (ptype == 0 || ptype == 2)
                    r.currentX = Lerp(r.xMin, r.xMax, tt);
                if (ptype == 1 || ptype == 2)
                    r.currentY = Lerp(r.yMin, r.yMax, tt);
            }
        }
    } else if (pc == UI2DSLIDER_CLASS_ID) {
        HitTest2DSlider(P, R, Z, p, &body);
        if (!body)
            return CancelStartedValueDrag();
        // The rubber band rectangle is still a single point here, so the move code sees the press
        // point as the pointer and places the knob there.
        ValueDragMove();
    } else if (pc == UI2DSPINNER_CLASS_ID) {
        HitTest2DSpinner(P, R, Z, p, &body);
        if (!body)
            return CancelStartedValueDrag();
        const QRect q = CenteredSquare(R, Z);
        const QPoint c = q.center();
        // The two diagonals cut the square into four triangles, one per arrow. A press that the
        // first three tests do not claim counts as the left arrow, so exactly one is chosen on
        // this path.
        auto in = [&](QPoint a, QPoint b) {
            return QPolygon({a, b, c}).containsPoint(p, Qt::OddEvenFill);
        };
        if (in(q.topLeft(), q.topRight()))
            spinner2DTop = true;
        else if (in(q.bottomRight(), q.bottomLeft()))
            spinner2DBottom = true;
        else if (in(q.topRight(), q.bottomRight()))
            spinner2DRight = true;
        else
            spinner2DLeft = true;
        float fx = spinner2DRight ? 1.0f : (spinner2DLeft ? -1.0f : 0.0f);
        float fy = spinner2DTop ? 1.0f : (spinner2DBottom ? -1.0f : 0.0f);
        // A negative size means the control is mirrored on that axis, so its arrows work the other
        // way round.
        if (Z[1] < 0)
            fy = -fy;
        if (Z[0] < 0)
            fx = -fx;
        for (ValueDragRecord& r : valueDragRecords) {
            if (r.dragKind == kDragSpinner2D) {
                r.currentX = ClampMinMax(r.startX + fx * r.xScale, r.xMin, r.xMax);
                r.currentY = ClampMinMax(r.startY + fy * r.yScale, r.yMin, r.yMax);
            } else if (r.dragKind == kDragSpinner) {
                // A one-axis spinner takes the part of the arrow that fits its orientation: a
                // press on the top arrow steps vertical ones and leaves horizontal ones alone, and
                // the diagonal kind reacts to either axis.
                const float f = r.orientation == 0 ? fx : (r.orientation == 1 ? fy : fx + fy);
                r.currentValue = ClampMinMax(r.startValue + f * r.stepScale, r.valueMin, r.valueMax);
            }
        }
    }
    ApplyValueDragRecords(REDRAW_BEGIN);
    NotifySelectionChanged();
    UpdateCursor(p);
    update();
}

// Gives up a drag whose press missed the body. The selection was changed before the hold began, so
// cancelling the hold does not take that back. Clearing rubberBandActive keeps the coming release
// from treating the press as a click or band.
void QUIPanelView::CancelStartedValueDrag()
{
    if (theHold.Holding())
        theHold.Cancel();
    ClearValueDragFlags();
    valueDragRecords.clear();
    rubberBandActive = false;
    NotifySelectionChanged();
    update();
}

// Recomputes every record from its start value and the total distance since the press, so no
// rounding builds up and moving back to the press point restores the earlier values. The class of
// the pressed control picks the rule; the other records are converted to it.
void QUIPanelView::ValueDragMove()
{
    const QPoint p = rubberBandRect.topLeft(), q = rubberBandRect.bottomRight();
    // Latches once the pointer is more than 5 pixels away on either axis and does not fall back in
    // the same drag. For spinners it ends the single step of the arrow click, leaving the distance
    // alone to set the value.
    if (!valueDragMoved && (std::abs(q.x() - p.x()) > 5 || std::abs(q.y() - p.y()) > 5))
        valueDragMoved = true;
    UIPanel* panel = GetViewPanel();
    UIControl* P = panel ? panel->GetControl(pressedIndex) : nullptr;
    float R[2] = {0, 0}, Z[2] = {0, 0};
    int ptype = 0;
    Class_ID pc;
    if (P && P->pblock) {
        GetControlViewRect(pressedIndex, R, Z);
        ptype = TypeOf(P->pblock);
        pc = P->ClassID();
    }
    if (pc == UI2DSLIDER_CLASS_ID) {
        // The pressed pad jumps to the pointer; the others move by the same normalised offset.
        const ValueDragRecord* pr = nullptr;
        for (const ValueDragRecord& r : valueDragRecords)
            if (r.controlIndex == pressedIndex)
                pr = &r;
        const float tx = Z[0] == 0 ? 0.0f : (q.x() - R[0]) / Z[0];
        // Turned round because y grows downwards on screen while the value grows upwards: a
        // pointer a quarter of the way down a 200 pixel pad gives 0.75. Dividing by the signed
        // size also handles mirrored pads.
        const float ty = Z[1] == 0 ? 0.0f : 1.0f - (q.y() - R[1]) / Z[1];
        const float dx = tx - (pr ? pr->startTX : 0.0f), dy = ty - (pr ? pr->startTY : 0.0f);
        for (ValueDragRecord& r : valueDragRecords) {
            if (r.dragKind == kDragSlider2D) {
                // The offset is clamped per control, not as a whole. If the pressed pad goes from
                // 0.5 to 0.25, one that started at 0.9 goes to 0.65 and one at 0.1 stops at 0, yet
                // returns to 0.1 when the pointer does.
                r.currentX = Lerp(r.xMin, r.xMax, Clamp01(r.startTX + dx));
                r.currentY = Lerp(r.yMin, r.yMax, Clamp01(r.startTY + dy));
            } else if (r.dragKind == kDragSlider) {
                const float d = r.orientation == 0 ? dx : (r.orientation == 1 ? dy : (dx + dy) / 2);
                r.currentValue = Lerp(r.valueMin, r.valueMax, Clamp01(r.startT + d));
            }
        }
    } else if (pc == UI2DSPINNER_CLASS_ID) {
        float ix = float(q.x() - p.x()), iy = float(q.y() - p.y());
        if (Z[0] < 0)
            ix = -ix;
        // Makes upward movement positive for an upright control; for a mirrored one the screen
        // direction already has the right sign.
        if (Z[1] >= 0)
            iy = -iy;
        float fx = 0, fy = 0;
        if (!valueDragMoved) {
            fx = spinner2DRight ? 1.0f : (spinner2DLeft ? -1.0f : 0.0f);
            fy = spinner2DTop ? 1.0f : (spinner2DBottom ? -1.0f : 0.0f);
            if (Z[1] < 0)
                fy = -fy;
            if (Z[0] < 0)
                fx = -fx;
        }
        for (ValueDragRecord& r : valueDragRecords) {
            if (r.dragKind == kDragSpinner2D) {
                // One pixel is worth one step: from 2 with a scale of 0.1, a drag of 10 pixels
                // gives 3. The arrow's own step in fx has dropped out by then, since 10 is past
                // the click threshold.
                r.currentX = ClampSorted(r.startX + (fx + ix) * r.xScale, r.xMin, r.xMax);
                r.currentY = ClampSorted(r.startY + (fy + iy) * r.yScale, r.yMin, r.yMax);
            } else if (r.dragKind == kDragSpinner) {
                const float sz[2] = {r.rectW, r.rectH};
                const float d = SpinnerDragDelta(q, p, sz, r.orientation);
                const float f = r.orientation == 0 ? fx : (r.orientation == 1 ? fy : fx + fy);
                r.currentValue = ClampSorted(r.startValue + (f + d) * r.stepScale, r.valueMin, r.valueMax);
            }
        }
    } else if (pc == UISLIDER_CLASS_ID) {
        float startT = 0;
        for (const ValueDragRecord& r : valueDragRecords)
            if (r.controlIndex == pressedIndex)
                startT = r.startT;
        // Offset from the pressed slider's start. Added back to that start it puts the pressed
        // knob under the pointer, while the other sliders shift by the same share of their range.
        const float dt = SliderPositionFromPoint(q, R, Z, ptype, GetF(P->pblock, uic_joystick_radius, 0) * Scale()) -
                         startT;
        for (ValueDragRecord& r : valueDragRecords) {
            if (r.dragKind == kDragSlider) {
                r.currentValue = Lerp(r.valueMin, r.valueMax, Clamp01(r.startT + dt));
            } else if (r.dragKind == kDragSlider2D) {
                // The axis that the pressed slider does not drive keeps its starting position: y
                // for type 0, x for type 1.
                const float tx = ptype == 1 ? r.startTX : Clamp01(r.startTX + dt);
                const float ty = ptype == 0 ? r.startTY : Clamp01(r.startTY + dt);
                r.currentX = Lerp(r.xMin, r.xMax, tx);
                r.currentY = Lerp(r.yMin, r.yMax, ty);
            }
        }
    } else {
        // The step made by the press is kept until the pointer passes the click threshold; without
        // it, a tremor of a pixel or two would undo the click.
        const float f = valueDragMoved ? 0.0f : (spinnerUpPressed ? 1.0f : (spinnerDownPressed ? -1.0f : 0.0f));
        for (ValueDragRecord& r : valueDragRecords) {
            if (r.dragKind == kDragSpinner) {
                const float sz[2] = {r.rectW, r.rectH};
                const float d = SpinnerDragDelta(q, p, sz, r.orientation);
                r.currentValue = ClampSorted(r.startValue + (f + d) * r.stepScale, r.valueMin, r.valueMax);
            } else if (r.dragKind == kDragSpinner2D) {
                const float d = SpinnerDragDelta(q, p, Z, ptype);
                const float ax = ptype == 0 || ptype == 2 ? (f + d) * r.xScale : 0.0f;
                const float ay = ptype == 1 || ptype == 2 ? (f + d) * r.yScale : 0.0f;
                r.currentX = ClampSorted(r.startX + ax, r.xMin, r.xMax);
                r.currentY = ClampSorted(r.startY + ay, r.yMin, r.yMax);
            }
        }
    }
    ApplyValueDragRecords(REDRAW_INTERACTIVE);
    update();
}

void QUIPanelView::ValueDragRelease()
{
    // Writes the final values while the hold is still open, so that they belong to the same undo
    // step as the rest of the drag. The records may be cleared only afterwards.
    ApplyValueDragRecords(REDRAW_END);
    if (theHold.Holding())
        theHold.Accept(GetString(282));
    ClearValueDragFlags();
    valueDragRecords.clear();
    NotifySelectionChanged();
}

// ---------------------------------------------------------------- right button, keys, focus

void QUIPanelView::RightPress(QMouseEvent* e)
{
    if (transforming) {
        suppressContextMenuAfterCancel = true;
        CancelTransform();
        return;
    }
    if (valueDragging) {
        suppressContextMenuAfterCancel = true;
        CancelValueDrag();
        return;
    }
    UIPanel* panel = GetViewPanel();
    const int index = HitTestControls(e->pos());
    if (panel) {
        IParamBlock2* pb = panel->GetControlPBlock(index);
        // A right press on a selected control keeps the group, so the command or menu can apply to
        // all of it.
        if (pb && !UIPanel::IsControlSelected(pb)) {
            panel->SelectControls(One(index), true);
            NotifySelectionChanged();
        }
    }
    const Qt::KeyboardModifiers m = Mods(e->modifiers());
    const bool shift = m & Qt::ShiftModifier, ctrl = m & Qt::ControlModifier, alt = m & Qt::AltModifier;
    if (!shift && !ctrl && !alt)
        return;
    // Set before the panel is checked, so a press with a modifier brings up no menu even when
    // there is no panel.
    suppressContextMenuAfterCommand = true;
    if (!panel)
        return;
    // The pair has to be tested before the single keys, or Ctrl with Shift would end in the Ctrl
    // branch. Alt counts only when neither of the others is held.
    if (ctrl && shift)
        panel->DeleteControlsKey(true, true);
    else if (ctrl)
        panel->ResetControls(true);
    else if (shift)
        panel->AddControlsKey(true);
    else
        panel->DeleteControlsKey(true, false);
    Interface* ip = GetCOREInterface();
    ip->RedrawViews(ip->GetTime(), REDRAW_NORMAL);
    NotifySelectionChanged();
    update();
}

// The suppress flags carry the outcome of RightPress over to the menu event that follows it. Each
// is used up by one event, so the next plain right click opens the menu again.
void QUIPanelView::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
    if (suppressContextMenuAfterCancel) {
        suppressContextMenuAfterCancel = false;
        return;
    }
    if (suppressContextMenuAfterCommand) {
        suppressContextMenuAfterCommand = false;
        return;
    }
    const Qt::KeyboardModifiers m = Mods(e->modifiers());
    if (m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
        return;
    if (contextMenuRequested)
        contextMenuRequested(e->globalPos());
}

bool QUIPanelView::event(QEvent* e)
{
    // The arrows always come to keyPressEvent, which nudges in edit mode and passes them to the host otherwise (left
    // to the view's arrow shortcuts they would be swallowed outside edit mode, where a nudge does nothing).
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Qt numbers the four arrow keys in a row, Left, Up, Right, Down, so the range covers
        // exactly these. Accepting the override makes Qt deliver the key as a normal press instead
        // of a shortcut.
        if (k->key() >= Qt::Key_Left && k->key() <= Qt::Key_Down) {
            e->accept();
            return true;
        }
    }
    return QWidget::event(e);
}

void QUIPanelView::PassKeyToHost(QKeyEvent* e)
{
    // The view sits in a tool window: a key left to Qt would stop at that window instead of reaching the host's own
    // shortcuts.
    Interface* ip = GetCOREInterface();
    QWidget* host = ip ? ip->GetMainWindow() : nullptr;
    // When the host is an ancestor of the view, ignoring the event lets Qt carry it up to the host
    // on its own; with no host there is nowhere to send it.
    if (!host || host == this || host->isAncestorOf(this)) {
        e->ignore();
        return;
    }
    QCoreApplication::sendEvent(host, e);
    // The host has had the key, so accepting it stops Qt from passing it on through the view's
    // parents as well.
    e->accept();
}

void QUIPanelView::keyPressEvent(QKeyEvent* e)
{
    const bool edit = IsUIPanelTransforming();
    const int key = e->key();
    // Keys the view does not use go to the host's main window.
    if (key == Qt::Key_Escape) {
        // Escape ends one activity per press and reaches the host only when none is running.
        // Ending a pan keeps the scroll position reached so far.
        if (panning) {
            panning = false;
            UpdateCursor(lastMousePos);
            return;
        }
        if (transforming) {
            CancelTransform();
            return;
        }
        if (valueDragging) {
            CancelValueDrag();
            return;
        }
        PassKeyToHost(e);
        return;
    }
    UIPanel* panel = GetViewPanel();
    // Outside edit mode the editing keys do not match here and go on to the host at the end of the
    // method.
    if (e->matches(QKeySequence::Copy) && edit) {
        if (QUIPanelManagerDlg* dlg = GetPanelManagerDlg())
            dlg->OnCopy();
        return;
    }
    if (e->matches(QKeySequence::Paste) && edit) {
        if (QUIPanelManagerDlg* dlg = GetPanelManagerDlg())
            dlg->OnPaste();
        return;
    }
    if (e->matches(QKeySequence::SelectAll) && edit) {
        SelectAll();
        return;
    }
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && edit) {
        if (panel)
            panel->DeleteSelectedControls();
        UpdateViewSize();
        // Deleting controls can shift the indices of the rest, so the old hover index may point to
        // another control or past the end. It is looked up again at the last known pointer
        // position.
        hoverIndex = HitTestControls(lastMousePos);
        if (QUIPanelManagerDlg* dlg = GetPanelManagerDlg())
            dlg->RefreshState();
        NotifySelectionChanged();
        return;
    }
    if (edit && (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down)) {
        // Shift makes the nudge ten times as long: Shift with Left moves the selection by -10
        // horizontally, Left alone by -1.
        const int step = (e->modifiers() & Qt::ShiftModifier) ? 10 : 1;
        const int dx = key == Qt::Key_Left ? -step : (key == Qt::Key_Right ? step : 0);
        const int dy = key == Qt::Key_Up ? -step : (key == Qt::Key_Down ? step : 0);
        MoveSelectedControls(dx, dy);
        e->accept();
        return;
    }
    PassKeyToHost(e);
}

void QUIPanelView::keyReleaseEvent(QKeyEvent* e)
{
    // The view acts on no release: every one goes where the host's shortcuts see it.
    PassKeyToHost(e);
}

// Losing the focus abandons a transform or value drag instead of committing it, because the
// release that would finish it may not arrive here.
void QUIPanelView::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    if (panning) {
        panning = false;
        UpdateCursor(lastMousePos);
    }
    CancelTransform();
    CancelValueDrag();
}
