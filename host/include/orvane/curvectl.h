// The host's curve control: a reference target holding one or more 2D curves made of Bezier points, with an
// editor window (a Qt widget that paints the curves and lets the user drag their points).
//
// Create it through the class directory (superclass REF_TARGET_CLASS_ID, class id CURVE_CONTROL_CLASS_ID), so that
// scene files save and load it. A curve is a list of points in X order; each point has a position p and two handle
// offsets, in (towards the previous point) and out (towards the next), relative to p:
//   - CURVEP_BEZIER set: the handles shape the curve (with CURVEP_CORNER as well the two handles are independent);
//   - CURVEP_CORNER alone: no handles, the curve runs straight into and out of the point;
//   - neither: a smooth point, whose handles the control computes from the neighbours.
// GetValue(t, x) follows the segment whose ends enclose x (solving the Bezier for its X), holds the first point's Y
// left of the curve and the last point's Y right of it, answers 0 for a curve without points and never NaN.
// Handles are limited to their segment's X span so that a segment never runs backwards.
//
// Changes to points, curves and ranges are undoable while theHold is holding and tell the control's dependents
// (REFMSG_CHANGE). The editor sends its message sink (SetMessageSink) the WM_CC_* messages below through the
// widget's nativeEvent (event type "orvane_MSG", message an MSG*).
#pragma once

#include <orvane/bitarray.h>
#include <orvane/color.h>
#include <orvane/point.h>
#include <orvane/ref.h>

#include <QWidget>

#include <memory>
#include <vector>

class ICurve;
class ICurveCtl;

// The class of the curve control (superclass REF_TARGET_CLASS_ID).
inline constexpr Class_ID CURVE_CONTROL_CLASS_ID(0x14585773, 0x483A7DCF);

// ---------------------------------------------------------------- curve points
inline constexpr int CURVEP_BEZIER = 1 << 0;
inline constexpr int CURVEP_CORNER = 1 << 1;
inline constexpr int CURVEP_LOCKED_Y = 1 << 2;          // SetPoint with constraints keeps the Y
inline constexpr int CURVEP_LOCKED_X = 1 << 3;          // SetPoint with constraints keeps the X
inline constexpr int CURVEP_SELECTED = 1 << 4;
inline constexpr int CURVEP_ENDPOINT = 1 << 8;          // the first or last point of a curve
inline constexpr int CURVEP_NO_X_CONSTRAINT = 1 << 9;   // may pass its neighbours' X
inline constexpr int CURVEP_SMOOTH = 0;                 // no type bit: a smooth point

struct CurvePoint {
    Point2 p;
    Point2 in;
    Point2 out;
    int flags = 0;
};

// ---------------------------------------------------------------- control flags (SetCCFlags)
inline constexpr DWORD CC_DRAWBG = 1u << 0;
inline constexpr DWORD CC_DRAWGRID = 1u << 1;
inline constexpr DWORD CC_DRAWUTOOLBAR = 1u << 2;
inline constexpr DWORD CC_SHOWRESET = 1u << 3;
inline constexpr DWORD CC_DRAWLTOOLBAR = 1u << 4;
inline constexpr DWORD CC_DRAWSCROLLBARS = 1u << 5;
inline constexpr DWORD CC_AUTOSCROLL = 1u << 6;
inline constexpr DWORD CC_DRAWRULER = 1u << 7;
inline constexpr DWORD CC_ASPOPUP = 1u << 8;
inline constexpr DWORD CC_CONSTRAIN_Y = 1u << 9;        // points stay inside the Y range
inline constexpr DWORD CC_HIDE_DISABLED_CURVES = 1u << 10;
inline constexpr DWORD CC_ALL_RCMENU = 1u << 11;
inline constexpr DWORD CC_SINGLESELECT = 1u << 12;
inline constexpr DWORD CC_NOFILTERBUTTONS = 1u << 13;
inline constexpr DWORD CC_SHOW_CURRENTXVAL = 1u << 14;
inline constexpr DWORD CC_DRAW_XAXIS = 1u << 15;
inline constexpr DWORD CC_DRAW_YAXIS = 1u << 16;
inline constexpr DWORD CC_DRAW_XVALUES = 1u << 17;
inline constexpr DWORD CC_DRAW_YVALUES = 1u << 18;
inline constexpr DWORD CC_RCMENU_MOVE_XY = 1u << 19;

// ---------------------------------------------------------------- editor messages to the message sink
// wParam: the point index (the number of selected points for WM_CC_SEL_CURVEPT); lParam: the ICurve*.
inline constexpr UINT WM_CC_CHANGE_CURVEPT = 0x2F71;       // a point moved
inline constexpr UINT WM_CC_CHANGE_CURVETANGENT = 0x2F72;  // a handle moved
inline constexpr UINT WM_CC_INSERT_CURVEPT = 0x2F73;       // a point was inserted
inline constexpr UINT WM_CC_DEL_CURVEPT = 0x2F74;          // a point was deleted
inline constexpr UINT WM_CC_LBUTTONDOWN = 0x2F75;          // a drag starts
inline constexpr UINT WM_CC_SEL_CURVEPT = 0x2F76;          // the selection changed
inline constexpr UINT WM_CC_LBUTTONUP = 0x2F77;            // the drag ends

// A window message as the host's widgets receive it in nativeEvent (event type "orvane_MSG").
struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    UINT_PTR wParam = 0;
    LONG_PTR lParam = 0;
};

// Pen styles of SetPenProperty.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;

using HIMAGELIST = void*;

// What the owner of a curve control learns from it.
class ResourceMakerCallback {
public:
    virtual ~ResourceMakerCallback() = default;
    virtual BOOL SetCustomImageList(HIMAGELIST& hCTools, ICurveCtl* pCCtl) { return FALSE; }
    virtual BOOL GetToolTip(int iButton, MSTR& toolTip, ICurveCtl* pCCtl) { return FALSE; }
    // The user reset the curves (ICurveCtl::Reset): the owner puts its initial curve back.
    virtual void ResetCallback(int curvenum, ICurveCtl* pCCtl) {}
    virtual void NewCurveCreatedCallback(int curvenum, ICurveCtl* pCCtl) {}
    virtual void* GetInterface(ULONG id) { return nullptr; }
};

// ---------------------------------------------------------------- a curve
class ICurve {
public:
    virtual ~ICurve() = default;

    virtual void SetPenProperty(COLORREF color, int width = 0, int style = PS_SOLID) = 0;
    virtual void GetPenProperty(COLORREF& color, int& width, int& style) = 0;
    virtual void SetDisabledPenProperty(COLORREF color, int width = 0, int style = PS_SOLID) = 0;
    virtual void GetDisabledPenProperty(COLORREF& color, int& width, int& style) = 0;

    // The Y of the curve at x (see the header comment). valid is not narrowed (points are not animated here).
    virtual float GetValue(TimeValue t, float x) = 0;
    virtual float GetValue(TimeValue t, float x, Interval& valid, BOOL useLookupTable = FALSE) = 0;

    // Whether the points may be animated. Points hold one value here; the flag is kept and saved.
    virtual void SetCanBeAnimated(BOOL animated) = 0;
    virtual BOOL GetCanBeAnimated() = 0;
    virtual int IsAnimated(int index) = 0;

    virtual int GetNumPts() = 0;
    // Sets the number of points: new points are spread after the last one (or over the X range); the first and
    // last get CURVEP_ENDPOINT.
    virtual void SetNumPts(int count) = 0;
    virtual BitArray GetSelectedPts() = 0;
    virtual void SetSelectedPts(BitArray& sel, int flags) = 0;

    // Point index (a default point out of range).
    virtual CurvePoint GetPoint(TimeValue t, int index) = 0;
    virtual CurvePoint GetPoint(TimeValue t, int index, Interval& valid) = 0;
    // Sets point index. With checkConstraints the X stays between the neighbours' X (unless
    // CURVEP_NO_X_CONSTRAINT), locked coordinates keep their value and, with CC_CONSTRAIN_Y, the Y stays inside the
    // Y range. Out-of-range indices are ignored.
    virtual void SetPoint(TimeValue t, int index, CurvePoint* point, BOOL checkConstraints = TRUE,
                          BOOL notify = TRUE) = 0;
    // Inserts p where its X belongs (at or after where) and answers its index.
    virtual int Insert(int where, CurvePoint& p) = 0;
    virtual void Delete(int index) = 0;

    // GetValue with useLookupTable reads a table of this many samples over the X range (default 1000).
    virtual void SetLookupTableSize(int size) = 0;
    virtual int GetLookupTableSize() = 0;
};

// ---------------------------------------------------------------- the control
class ICurveCtl : public ReferenceTarget {
public:
    virtual void RegisterResourceMaker(ReferenceMaker* owner) = 0;
    virtual ReferenceMaker* GetResourceMaker() = 0;
    virtual void SetTitle(const MCHAR* title) = 0;
    virtual const MCHAR* GetTitle() = 0;
    virtual void SetCCFlags(DWORD flags) = 0;
    virtual DWORD GetCCFlags() = 0;

    virtual void SetXRange(float min, float max, BOOL rescaleKeys = TRUE) = 0;
    virtual Point2 GetXRange() = 0;
    virtual void SetYRange(float min, float max) = 0;
    virtual Point2 GetYRange() = 0;

    virtual void SetNumCurves(int num, BOOL doUndo = FALSE) = 0;
    virtual int GetNumCurves() = 0;
    virtual ICurve* GetControlCurve(int num) = 0;
    // Which curves are shown (one bit per curve).
    virtual void SetDisplayMode(BitArray& mode) = 0;
    virtual BitArray GetDisplayMode() = 0;

    // The editor window: shown while active (in GUI mode), kept offscreen otherwise.
    virtual void SetActive(BOOL active) = 0;
    virtual BOOL IsActive() = 0;
    virtual HWND GetHWND() = 0;
    virtual QWidget* GetEditorWidget() = 0;
    virtual void ZoomExtents() = 0;
    virtual void Redraw() = 0;
    virtual void SetMessageSink(HWND sink) = 0;
    virtual HWND GetMessageSink() = 0;
    // Puts two corner points at the X range's ends (Y range bottom and top) on every curve, then tells the
    // resource maker (ResetCallback per curve).
    virtual void Reset() = 0;
};

namespace OrvaneSDK {

// The editor window of a curve control: paints the curves of its control in the visible rectangle and lets the
// user drag points (left button), insert one (double click on the curve) and delete the selected ones (Delete).
class QCurveEditorWidget : public QWidget {
    Q_OBJECT

public:
    explicit QCurveEditorWidget(ICurveCtl* ctl, QWidget* parent = nullptr);
    ~QCurveEditorWidget() override;

    // The part of curve space shown: X from left to right, Y from bottom to top.
    void SetView(float xmin, float xmax, float ymin, float ymax);
    QRectF View() const { return view; }
    // Widget pixel <-> curve coordinates.
    QPointF ToWidget(const Point2& p) const;
    Point2 ToCurve(const QPointF& w) const;
    // Forgets the control (it is going).
    void Detach() { ctl = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Send(UINT message, UINT_PTR wParam, ICurve* curve);
    ICurveCtl* ctl;
    QRectF view;  // x, y = min corner; width, height = extent
    int dragCurve = -1;
    int dragPoint = -1;
    bool dragging = false;
    bool holdOpen = false;
};

// Delivers a window message to a widget's nativeEvent (event type "orvane_MSG"); answers whether it was handled.
bool SendWidgetMessage(QWidget* widget, UINT message, UINT_PTR wParam = 0, LONG_PTR lParam = 0,
                       long* result = nullptr);

}  // namespace OrvaneSDK
