// QUIPanelView: the widget that shows the active UI panel (the panel of the node in activeUIPanel) and lets the
// animator operate its controls and the rigger move and resize them.
//
// - Coordinates: view pixels = panel units x the host UI scale factor s (read at every use); pixel (0, 0) is the
//   panel origin; no zoom or offset of its own (the enclosing QScrollArea scrolls the whole widget). Rectangles are
//   QRects with inclusive right/bottom edges; the null QRect means "no rectangle".
// - Two modes, chosen outside: edit mode (uiPanelTransforming) selects, moves and resizes controls; use mode picks,
//   flips toggles and visibility controls, runs actions and drags slider and spinner values.
// - Every frame is painted with QPainter into a QImage of the widget size (RenderFrame), then blitted; the painters
//   are static so that tests and the command-line renderer can draw a panel without a widget.
// - Every change goes through IUIPanel or the controls' blocks inside host undo steps: one step per move or resize,
//   per value drag, per nudge; cancels take the step back. A press that does not move changes nothing.
// - The manager installs two callbacks: selectionChanged (after selection or panel changes) and contextMenuRequested
//   (screen point). Host UI thread only.
#pragma once

#include "uipanel/uipanel.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QKeyEvent;
class QScrollArea;
class QPainter;

// What a press in edit mode would transform.
enum SelectionHit {
    kHitNone = 0, kHitMove = 1, kHitTopLeft = 2, kHitTop = 3, kHitTopRight = 4, kHitRight = 5,
    kHitBottomRight = 6, kHitBottom = 7, kHitBottomLeft = 8, kHitLeft = 9,
};

// One selected control at the start of a move or resize (view pixels; sizes may be negative).
struct TransformRecord {
    int controlIndex = -1;
    float x = 0, y = 0, width = 0, height = 0;
};

enum ValueDragKind { kDragSlider = 0, kDragSpinner = 1, kDragSlider2D = 2, kDragSpinner2D = 3 };

// One selected value control during a value drag: start values, ranges and scales read at the press, and the
// current values the drag computes (written into the control on every step).
struct ValueDragRecord {
    int controlIndex = -1;
    int dragKind = 0;
    float startT = 0, startValue = 0, currentValue = 0, valueMin = 0, valueMax = 1, stepScale = 0.1f;
    int orientation = 0;
    float startTX = 0, startTY = 0, startX = 0, startY = 0, currentX = 0, currentY = 0;
    float xMin = -1, xMax = 1, yMin = -1, yMax = 1, xScale = 0.1f, yScale = 0.1f;
    float rectX = 0, rectY = 0, rectW = 0, rectH = 0;
    float knobRadius = 6.0f;
    bool absolute = false;
};

// The interaction state handed to the painters for one control.
struct ControlPaintState {
    QRect rect;
    float pos[2] = {0, 0}, size[2] = {0, 0};
    bool selected = false, hover = false, pressed = false, edit = false;
    bool dragged = false, moved = false, bodyHover = false;
    bool upPressed = false, downPressed = false;                           // spinner halves
    bool top = false, bottom = false, right = false, left = false;        // 2D spinner arrows
    float value = 0, x = 0, y = 0;
};

class QUIPanelView : public QWidget {
public:
    explicit QUIPanelView(QWidget* parent = nullptr);
    ~QUIPanelView() override;

    // ---- callbacks installed by the manager
    std::function<void()> selectionChanged;
    std::function<void(const QPoint&)> contextMenuRequested;

    // ---- geometry
    static UIPanel* GetViewPanel();
    static float Scale();
    static bool GetControlGeometry(ReferenceTarget* control, float pos[2], float size[2]);
    bool GetControlViewRect(int index, float pos[2], float size[2]) const;
    static QRect MakeControlQRect(const float pos[2], const float size[2]);
    QRect GetControlQRect(int index) const;
    QRect GetSelectionBounds() const;
    static void GetHandleRects(std::array<QRect, 8>& out, const QRect& bounds);
    void UpdateViewSize();
    void MoveSelectedControls(int dx, int dy);
    QScrollArea* FindScrollArea() const;
    void ConnectScrollArea();
    void NotifySelectionChanged();
    static void WatchImageFile(const QString& path);
    static QString FormatValue(float value);
    static QRect CenteredSquare(const float pos[2], const float size[2]);
    static QPainterPath RoundedRectPath(const QRectF& r, int tl, int tr, int br, int bl);
    static float SliderPositionFromPoint(const QPoint& p, const float pos[2], const float size[2], int type,
                                         float radius);
    static float SpinnerDragDelta(const QPoint& current, const QPoint& start, const float size[2], int type);
    // The live rectangle of the move or resize in progress (transformStartBounds while none).
    QRect GetTransformRect() const;
    // The names the panel model and the manager use for the same operations.
    static UIPanel* GetPanel() { return GetViewPanel(); }
    bool GetControlPosSize(int index, float pos[2], float size[2]) const
    {
        return GetControlViewRect(index, pos, size);
    }
    QRect GetControlRect(int index) const { return GetControlQRect(index); }
    QRect GetTransformedRect() const { return GetTransformRect(); }
    void NudgeSelection(int dx, int dy) { MoveSelectedControls(dx, dy); }

    // ---- hit testing
    int HitTestControls(const QPoint& p) const;
    static bool HitTestControl(ReferenceTarget* control, const QRect& rect, const QPoint& p, bool editMode);
    static bool ControlIntersectsRect(ReferenceTarget* control, const QRect& rect, const QRect& band, bool editMode);
    static bool HitTestSlider(ReferenceTarget* c, const float pos[2], const float size[2], const QPoint& p,
                              bool* onBody = nullptr);
    static bool HitTest2DSlider(ReferenceTarget* c, const float pos[2], const float size[2], const QPoint& p,
                                bool* onBody = nullptr);
    static bool HitTestSpinner(ReferenceTarget* c, const float pos[2], const float size[2], const QPoint& p,
                               bool* onBody = nullptr);
    static bool HitTest2DSpinner(ReferenceTarget* c, const float pos[2], const float size[2], const QPoint& p,
                                 bool* onBody = nullptr);
    static bool IntersectsSlider(ReferenceTarget* c, const float pos[2], const float size[2], const QRect& band);
    static bool Intersects2DSlider(ReferenceTarget* c, const float pos[2], const float size[2], const QRect& band);
    static bool IntersectsSpinner(ReferenceTarget* c, const float pos[2], const float size[2], const QRect& band);
    static bool Intersects2DSpinner(ReferenceTarget* c, const float pos[2], const float size[2], const QRect& band);
    static bool IsSpinnerUpArrow(const QPoint& p, const float pos[2], const float size[2], int type);
    SelectionHit HitTestSelection(const QPoint& p, int* index) const;
    static QRect SpinnerBodyRect(const float pos[2], const float size[2], int type);
    static std::array<QRect, 4> EdgeBands(const QRect& r, int d);
    static QRect GroupLabelRect(ReferenceTarget* control, const QRect& rect);
    static QRect LabelTextRect(ReferenceTarget* control, const QRect& rect, bool editMode);
    static QRect ImageIconRect(const QRect& rect);

    // ---- commands
    void RefreshView();
    void SelectAll();
    void SelectInvert();
    void SelectNone();
    void CancelTransform();
    void CancelValueDrag();
    void ApplyValueDragRecords(int redrawFlag);
    void CommitValueDrag(int redrawFlag) { ApplyValueDragRecords(redrawFlag); }
    void Refresh() { RefreshView(); }
    void UpdateCursor(const QPoint& pos);

    // ---- rendering
    // Paints the whole panel (background, controls, band, frame and handles) into an image of the given size.
    void RenderFrame(QImage& image);
    // The same picture of the active panel without a widget (no interaction state).
    static QImage RenderPanelImage(const QSize& size);
    static void SetPainterFont(QPainter& p);
    // Paints one control by its class.
    static void PaintControl(QPainter& p, ReferenceTarget* control, const ControlPaintState& st, QUIPanelView* view);
    // One frame of the widget: RenderFrame into an image of the widget size, put on the widget (inside paintEvent).
    void RenderPanel();

    // ---- interaction state (read by the painters, tests and the manager)
    QRect rubberBandRect{0, 0, 0, 0};
    QPoint lastMousePos;
    bool leftButtonDown = false;
    bool rubberBandActive = false;
    int hoverIndex = -1;
    int pressedIndex = -1;
    int transformHandle = 0;
    bool transforming = false;
    QRect transformStartBounds;
    std::vector<TransformRecord> transformRecords;
    bool valueDragging = false, valueDragMoved = false;
    bool spinnerUpPressed = false, spinnerDownPressed = false;
    bool spinner2DTop = false, spinner2DBottom = false, spinner2DRight = false, spinner2DLeft = false;
    std::vector<ValueDragRecord> valueDragRecords;
    std::int64_t lastImmediatePaint = 0;
    bool panning = false;
    QPoint panStartGlobal;
    int panStartH = 0, panStartV = 0;
    bool suppressContextMenuAfterCancel = false;
    bool suppressContextMenuAfterCommand = false;

protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void ClearValueDragFlags();
    void StartValueDrag(const QPoint& p);
    void CancelStartedValueDrag();
    void ValueDragMove();
    void ValueDragRelease();
    void CommitTransform(const QPoint& pos);
    void RightPress(QMouseEvent* e);
    // A synchronous repaint during drags, at most every 12 ms; otherwise a queued one.
    void DragRepaint();

    std::vector<QPointer<QObject>> connectedBars;

public:
    // Whether a press is in progress or a move, resize, band, value drag or pan runs.
    bool InDrag() const;
    // A synchronous repaint now (a drag's first and last frames).
    void PaintNow();
    // A key press the view does not use, and every key release, goes to the host's main window (ignored, for the
    // parents, when the view is inside that window or there is none).
    void PassKeyToHost(QKeyEvent* e);
};

// A control's rectangle in whole view pixels from its position and size (QUIPanelView::MakeControlQRect).
inline QRect RectFromPosSize(const float pos[2], const float size[2])
{
    return QUIPanelView::MakeControlQRect(pos, size);
}
// The square centred in a control's rectangle (QUIPanelView::CenteredSquare).
inline QRect CenteredSquareRect(const float pos[2], const float size[2])
{
    return QUIPanelView::CenteredSquare(pos, size);
}

