// The host's curve control and its editor window.
#include <orvane/classdir.h>
#include <orvane/core.h>
#include <orvane/curvectl.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/iosave.h>
#include <orvane/qtwidgets.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Replaces NaN and infinity before values are sorted, interpolated or stored.
float Finite(float v, float fallback = 0.0f) { return std::isfinite(v) ? v : fallback; }

// ---------------------------------------------------------------- curve state
struct Pen {
    COLORREF color = RGB(0, 0, 0);
    // Qt draws a pen of width 0 as a one-pixel line at any scale.
    int width = 0;
    int style = PS_SOLID;
};

struct CurveData {
    std::vector<CurvePoint> points;
    Pen pen{RGB(255, 0, 0), 0, PS_SOLID};
    Pen disabledPen{RGB(128, 128, 128), 0, PS_SOLID};
    bool canAnimate = false;
    int lutSize = 1000;
    bool operator==(const CurveData& o) const
    {
        if (points.size() != o.points.size() || canAnimate != o.canAnimate || lutSize != o.lutSize)
            return false;
        for (size_t i = 0; i < points.size(); ++i) {
            const CurvePoint &a = points[i], &b = o.points[i];
            if (!(a.p == b.p && a.in == b.in && a.out == b.out && a.flags == b.flags))
                return false;
        }
        return pen.color == o.pen.color && pen.width == o.pen.width && pen.style == o.pen.style;
    }
};

// The control's whole undoable state, held by value. Change, undo and Clone copy it as one piece,
// so a field added here is covered by all three, though Save and Load must be extended by hand.
struct ControlState {
    std::vector<CurveData> curves;
    float xmin = 0.0f, xmax = 1.0f, ymin = 0.0f, ymax = 1.0f;
    DWORD flags = CC_DRAWBG | CC_DRAWGRID;
    BitArray display;
    WStr title;
};

// The end flag follows the position in the vector, so it has to be worked out again after points
// are added or removed. A single point counts as an end.
void MarkEnds(std::vector<CurvePoint>& pts)
{
    for (size_t i = 0; i < pts.size(); ++i) {
        if (i == 0 || i + 1 == pts.size())
            pts[i].flags |= CURVEP_ENDPOINT;
        else
            pts[i].flags &= ~CURVEP_ENDPOINT;
    }
}

// Two corner points from (xmin, ymin) to (xmax, ymax). Knots gives plain corner points zero-length
// handles, so the default curve is a straight line; the stored handles, a third of the range long,
// matter once a point is turned into a Bezier point.
std::vector<CurvePoint> DefaultPoints(const ControlState& s)
{
    const float dx = (s.xmax - s.xmin) / 3.0f;
    std::vector<CurvePoint> pts(2);
    pts[0].p = Point2(s.xmin, s.ymin);
    pts[1].p = Point2(s.xmax, s.ymax);
    for (CurvePoint& p : pts) {
        p.in = Point2(-dx, 0.0f);
        p.out = Point2(dx, 0.0f);
        p.flags = CURVEP_CORNER;
    }
    MarkEnds(pts);
    return pts;
}

// ---------------------------------------------------------------- evaluation
// The points in X order (stable), with the handles that actually shape the curve.
struct Knot {
    // The handles are offsets from p, not positions; Evaluate adds them to the point.
    Point2 p, in, out;
};

// Limits handle h (pointing away from its point by dx along X at most) so that it does not pass span in X.
Point2 LimitHandle(Point2 h, float span, bool forward)
{
    h.x = Finite(h.x);
    h.y = Finite(h.y);
    // No room on this side: the point is the first or last one, or shares its X with the
    // neighbour.
    if (span <= 0.0f)
        return Point2(0.0f, 0.0f);
    float x = forward ? h.x : -h.x;  // the X reach towards the neighbour
    // A handle that points away from its neighbour loses its X part and keeps its Y part.
    if (x < 0.0f)
        return Point2(0.0f, h.y);
    // Scaled as a whole to keep its direction: (4, 2) with a span of 2 becomes (2, 1). Keeping the
    // handles inside the segment makes X rise steadily along it, which the search in Evaluate
    // depends on.
    if (x > span) {
        const float s = span / x;
        h = h * s;
    }
    return h;
}

// Turns the stored points into what Evaluate works on: sorted by X, finite, and with handles
// chosen by the point's flags and then limited to the gap on each side.
std::vector<Knot> Knots(const std::vector<CurvePoint>& pts)
{
    std::vector<size_t> order(pts.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorts indices and leaves the points where they are. Being stable, it keeps points with equal
    // X in their stored order, which decides the direction of a vertical step. Finite is needed in
    // the comparison because NaN has no consistent order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return Finite(pts[a].p.x) < Finite(pts[b].p.x); });
    std::vector<Knot> k(pts.size());
    const size_t n = pts.size();
    for (size_t j = 0; j < n; ++j) {
        const CurvePoint& c = pts[order[j]];
        const Point2 p(Finite(c.p.x), Finite(c.p.y));
        // An end point stands in for its missing neighbour, so the gap on that side is 0 and
        // LimitHandle removes the handle there.
        const Point2 prev = j > 0 ? Point2(Finite(pts[order[j - 1]].p.x), Finite(pts[order[j - 1]].p.y)) : p;
        const Point2 next = j + 1 < n ? Point2(Finite(pts[order[j + 1]].p.x), Finite(pts[order[j + 1]].p.y)) : p;
        const float dxPrev = p.x - prev.x, dxNext = next.x - p.x;
        Point2 in, out;
        if (c.flags & CURVEP_BEZIER) {
            in = c.in;
            out = c.out;
            if (!(c.flags & CURVEP_CORNER)) {
                // A Bezier point without the corner bit keeps its handles in line: in follows out's direction.
                const float lin = std::hypot(in.x, in.y), lout = std::hypot(out.x, out.y);
                // Only the direction of in is replaced, its length stays: in (0, 2) with out (4,
                // 0) becomes (-2, 0). A zero-length out has no direction to follow, so in is left
                // as stored.
                if (lout > 0.0f)
                    in = out * (-lin / lout);
            }
        } else if (c.flags & CURVEP_CORNER) {
            in = out = Point2(0.0f, 0.0f);
        } else {
            // A smooth point takes the slope between its two neighbours, with handles a third of
            // the way to each. Neighbours at (0, 0) and (4, 2) and a point at X 1 give slope 0.5,
            // out (1, 0.5) and in (-1/3, -1/6).
            float slope = 0.0f;
            const float dx = next.x - prev.x;
            // Neighbours at the same X have no usable slope, so it stays 0.
            if (dx > 0.0f)
                slope = (next.y - prev.y) / dx;
            out = Point2(dxNext / 3.0f, slope * dxNext / 3.0f);
            in = Point2(-dxPrev / 3.0f, -slope * dxPrev / 3.0f);
        }
        k[j].p = p;
        k[j].in = LimitHandle(in, dxPrev, false);
        k[j].out = LimitHandle(out, dxNext, true);
    }
    return k;
}

// The cubic Bezier formula for one coordinate; u runs from 0 at a to 1 at d.
float Bez(float a, float b, float c, float d, float u)
{
    const float v = 1.0f - u;
    return v * v * v * a + 3.0f * v * v * u * b + 3.0f * v * u * u * c + u * u * u * d;
}

// Finds the segment that holds x, searches for the parameter u at which the segment's X equals x,
// and returns Y at that u. Outside the points the end values are held, NaN gives the first value,
// and a curve without points is 0.
float Evaluate(const std::vector<Knot>& k, float x)
{
    if (k.empty())
        return 0.0f;
    if (std::isnan(x) || x <= k.front().p.x)
        return k.front().p.y;
    if (x >= k.back().p.x)
        return k.back().p.y;
    for (size_t j = 0; j + 1 < k.size(); ++j) {
        const Knot &a = k[j], &b = k[j + 1];
        // Segments of zero width are passed over, which lets two points at one X form a step.
        // Inside the curve, x exactly on the step gives the earlier point's value and anything
        // above it continues from the later point.
        if (x > b.p.x || b.p.x <= a.p.x)
            continue;
        const float x0 = a.p.x, x1 = a.p.x + a.out.x, x2 = b.p.x + b.in.x, x3 = b.p.x;
        float lo = 0.0f, hi = 1.0f;
        // Bisection works because X does not fall as u grows. 48 halvings narrow the interval
        // beyond what a float can resolve.
        for (int it = 0; it < 48; ++it) {
            const float mid = 0.5f * (lo + hi);
            if (Bez(x0, x1, x2, x3, mid) < x)
                lo = mid;
            else
                hi = mid;
        }
        const float u = 0.5f * (lo + hi);
        return Bez(a.p.y, a.p.y + a.out.y, b.p.y + b.in.y, b.p.y, u);
    }
    return k.back().p.y;
}

}  // namespace

// ---------------------------------------------------------------- the control
class CurveControl;

// A handle to one curve, made of the control and an index. The data stays in the control's state,
// so undo can replace that state while the ICurve pointers that callers hold go on working. Only
// the two caches, lut and knots, live here.
class CurveImpl : public ICurve {
public:
    CurveImpl(CurveControl* ctl, int index) : ctl(ctl), index(index) {}

    void SetPenProperty(COLORREF color, int width, int style) override;
    void GetPenProperty(COLORREF& color, int& width, int& style) override;
    void SetDisabledPenProperty(COLORREF color, int width, int style) override;
    void GetDisabledPenProperty(COLORREF& color, int& width, int& style) override;
    float GetValue(TimeValue t, float x) override;
    float GetValue(TimeValue t, float x, Interval& valid, BOOL useLookupTable) override;
    void SetCanBeAnimated(BOOL animated) override;
    BOOL GetCanBeAnimated() override;
    int IsAnimated(int) override { return FALSE; }
    int GetNumPts() override;
    void SetNumPts(int count) override;
    BitArray GetSelectedPts() override;
    void SetSelectedPts(BitArray& sel, int flags) override;
    CurvePoint GetPoint(TimeValue t, int index) override;
    CurvePoint GetPoint(TimeValue t, int index, Interval& valid) override { return GetPoint(t, index); }
    void SetPoint(TimeValue t, int index, CurvePoint* point, BOOL checkConstraints, BOOL notify) override;
    int Insert(int where, CurvePoint& p) override;
    void Delete(int index) override;
    void SetLookupTableSize(int size) override;
    int GetLookupTableSize() override;

    CurveData& Data();
    // Both caches derive from the points, and the table also from the X range and its size. Each
    // route that changes the state has to come through here.
    void Invalidate() { lut.clear(); knotsValid = false; }
    // Sorts and limits the handles once per change rather than once per lookup. The reference
    // holds until the curve is next invalidated.
    const std::vector<Knot>& CachedKnots()
    {
        if (!knotsValid) {
            knots = Knots(Data().points);
            knotsValid = true;
        }
        return knots;
    }

private:
    // Not owned: the control owns this object through its curves vector.
    CurveControl* ctl;
    int index;
    std::vector<float> lut;
    std::vector<Knot> knots;
    bool knotsValid = false;
};

// Keeps the state, one CurveImpl per curve and the editor window. Edits go through Change, which
// takes the before and after states for undo, brings the CurveImpl objects in line, drops their
// caches, repaints and notifies. Code that writes state directly has to do those steps itself.
class CurveControl : public ICurveCtl {
public:
    CurveControl()
    {
        state.curves.push_back(CurveData{});
        // DefaultPoints reads the ranges from state, which already hold their initial values here.
        state.curves[0].points = DefaultPoints(state);
        state.display.SetSize(1);
        state.display.SetAll();
        SyncCurves();
    }
    ~CurveControl() override
    {
        // The widget is detached from this control before it is deleted, because its destructor
        // still runs code. The QPointer is null if the widget has already gone, so it is not
        // deleted twice.
        if (editor) {
            editor->Detach();
            delete editor.data();
        }
    }

    // ---- ICurveCtl
    void RegisterResourceMaker(ReferenceMaker* owner) override
    {
        maker = owner;
        // The token is kept beside the raw pointer so that the pointer can be checked before use.
        makerToken = owner ? owner->LifeToken() : nullptr;
    }
    // Gives null once the token no longer points at an owner, so callers must test the result each
    // time.
    ReferenceMaker* GetResourceMaker() override { return makerToken && *makerToken ? maker : nullptr; }
    void SetTitle(const MCHAR* title) override
    {
        Change([&](ControlState& s) { s.title = title ? title : L""; });
        if (editor)
            editor->setWindowTitle(QString::fromStdWString(state.title));
    }
    const MCHAR* GetTitle() override { return state.title.c_str(); }
    void SetCCFlags(DWORD flags) override { Change([&](ControlState& s) { s.flags = flags; }); }
    DWORD GetCCFlags() override { return state.flags; }

    void SetXRange(float min, float max, BOOL rescaleKeys) override
    {
        if (!std::isfinite(min) || !std::isfinite(max))
            return;
        // A reversed range is put in order, while a range with NaN or infinity was ignored above.
        if (min > max)
            std::swap(min, max);
        Change([&](ControlState& s) {
            const float oldSpan = s.xmax - s.xmin;
            // An old range of zero width gives no scale, so the points stay where they are.
            if (rescaleKeys && oldSpan > 0.0f) {
                // Moving the range 0..1 to 10..30 gives f = 20: a point at 0.25 goes to 15 and a
                // handle reach of 0.1 becomes 2. Handles are offsets, so they are scaled but not
                // shifted.
                const float f = (max - min) / oldSpan;
                for (CurveData& c : s.curves)
                    for (CurvePoint& p : c.points) {
                        p.p.x = min + (p.p.x - s.xmin) * f;
                        p.in.x *= f;
                        p.out.x *= f;
                    }
            }
            // Assigned after the loop, which still needs the old xmin.
            s.xmin = min;
            s.xmax = max;
        });
    }
    Point2 GetXRange() override { return Point2(state.xmin, state.xmax); }
    void SetYRange(float min, float max) override
    {
        if (!std::isfinite(min) || !std::isfinite(max))
            return;
        if (min > max)
            std::swap(min, max);
        Change([&](ControlState& s) {
            s.ymin = min;
            s.ymax = max;
        });
    }
    Point2 GetYRange() override { return Point2(state.ymin, state.ymax); }

    void SetNumCurves(int num, BOOL doUndo) override
    {
        // The upper limit equals kMaxCurves, the most that Load accepts.
        num = std::clamp(num, 0, 64);
        auto fn = [&](ControlState& s) {
            const size_t old = s.curves.size();
            s.curves.resize(static_cast<size_t>(num));
            // Only the added curves get default points and a set display bit; the existing ones
            // keep theirs.
            for (size_t i = old; i < s.curves.size(); ++i)
                s.curves[i].points = DefaultPoints(s);
            s.display.SetSize(num, 1);
            for (size_t i = old; i < s.curves.size(); ++i)
                s.display.Set(static_cast<int>(i));
        };
        const size_t before = state.curves.size();
        if (doUndo)
            Change(fn);
        else {
            // Suspends recording for this one change, so the new count takes effect without an
            // undo entry.
            OrvaneSDK::HoldSuspend suspend;
            Change(fn);
        }
        // Called after the change, when the new curves have their points and can be reached
        // through GetControlCurve. When the count shrinks or stays the same, the loop does not
        // run.
        if (ReferenceMaker* m = GetResourceMaker())
            if (auto* cb = dynamic_cast<ResourceMakerCallback*>(m))
                for (size_t i = before; i < state.curves.size(); ++i)
                    cb->NewCurveCreatedCallback(static_cast<int>(i), this);
    }
    int GetNumCurves() override { return static_cast<int>(state.curves.size()); }
    ICurve* GetControlCurve(int num) override
    {
        return num >= 0 && num < GetNumCurves() ? curves[static_cast<size_t>(num)].get() : nullptr;
    }
    void SetDisplayMode(BitArray& mode) override
    {
        Change([&](ControlState& s) {
            s.display = mode;
            s.display.SetSize(static_cast<int>(s.curves.size()), 1);
        });
    }
    BitArray GetDisplayMode() override { return state.display; }

    void SetActive(BOOL on) override
    {
        active = on != FALSE;
        if (active) {
            // Asking for the editor creates it on first use; it is brought up only when the host
            // runs with a user interface.
            if (QWidget* w = Editor(); w && OrvaneSDK::GetHostUI().GuiMode()) {
                w->show();
                w->raise();
            }
        } else if (editor) {
            // Hidden rather than deleted, so its view is still there when the control is activated
            // again.
            editor->hide();
        }
    }
    BOOL IsActive() override { return active ? TRUE : FALSE; }
    HWND GetHWND() override { return OrvaneSDK::WidgetHWnd(Editor()); }
    QWidget* GetEditorWidget() override { return Editor(); }
    void ZoomExtents() override
    {
        if (QWidget* w = Editor()) {
            // These ranges are the fallback when no shown curve has a point; the first point found
            // replaces them.
            float x0 = state.xmin, x1 = state.xmax, y0 = state.ymin, y1 = state.ymax;
            bool any = false;
            for (size_t c = 0; c < state.curves.size(); ++c) {
                if (!state.display[static_cast<int>(c)])
                    continue;
                for (const CurvePoint& p : state.curves[c].points) {
                    if (!any) {
                        x0 = x1 = p.p.x;
                        y0 = y1 = p.p.y;
                        any = true;
                    }
                    x0 = std::min(x0, p.p.x);
                    x1 = std::max(x1, p.p.x);
                    y0 = std::min(y0, p.p.y);
                    y1 = std::max(y1, p.p.y);
                }
            }
            // A flat extent would give a view without size. Points all at Y 0.5 are widened to
            // -0.5..1.5, and the 5 percent margin below makes that -0.6..1.6.
            if (x1 - x0 <= 1e-6f) { x0 -= 1.0f; x1 += 1.0f; }
            if (y1 - y0 <= 1e-6f) { y0 -= 1.0f; y1 += 1.0f; }
            const float mx = (x1 - x0) * 0.05f, my = (y1 - y0) * 0.05f;
            static_cast<OrvaneSDK::QCurveEditorWidget*>(w)->SetView(x0 - mx, x1 + mx, y0 - my, y1 + my);
        }
    }
    void Redraw() override
    {
        if (editor)
            editor->update();
    }
    void SetMessageSink(HWND sink) override { this->sink = sink; }
    HWND GetMessageSink() override { return sink; }
    void Reset() override
    {
        Change([&](ControlState& s) {
            for (CurveData& c : s.curves)
                c.points = DefaultPoints(s);
        });
        // The owner is told after the defaults are in place, so it can set its own points over
        // them.
        if (ReferenceMaker* m = GetResourceMaker())
            if (auto* cb = dynamic_cast<ResourceMakerCallback*>(m))
                for (int i = 0; i < GetNumCurves(); ++i)
                    cb->ResetCallback(i, this);
    }

    // ---- ReferenceTarget
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"CurveControl"; }
    Class_ID ClassID() override { return CURVE_CONTROL_CLASS_ID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    RefTargetHandle Clone(RemapDir& remap) override
    {
        // The copy gets the state and CurveImpl objects of its own that point back to it. The
        // editor, the message sink and the resource maker are not carried over.
        auto* c = new CurveControl;
        c->state = state;
        c->SyncCurves();
        BaseClone(this, c, remap);
        return c;
    }
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    // ---- state changes (undoable, notifying)
    template <class Fn>
    void Change(Fn&& fn, BOOL notify = TRUE)
    {
        // The whole state is copied, so fn may alter any part of it without saying what it
        // touched. References into the state taken before this call may dangle after it, because
        // fn can resize the vectors.
        ControlState before = state;
        fn(state);
        SyncCurves();
        // Without an open hold the edit still takes place, but leaves nothing to undo.
        if (theHold.Holding())
            theHold.Put(new StateRestore(this, std::move(before), state));
        Changed(notify);
    }
    // The part shared by edits, selection changes and undo. Caches and editor are refreshed in any
    // case; only the message to dependents is optional.
    void Changed(BOOL notify)
    {
        for (auto& c : curves)
            c->Invalidate();
        if (editor)
            editor->update();
        if (notify)
            NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
    // Adds or drops CurveImpl objects at the end until there is one per curve. The others are
    // kept, so pointers to them stay valid; a pointer to a dropped curve ends here.
    void SyncCurves()
    {
        while (curves.size() < state.curves.size())
            curves.push_back(std::make_unique<CurveImpl>(this, static_cast<int>(curves.size())));
        curves.resize(state.curves.size());
        for (auto& c : curves)
            c->Invalidate();
    }

    ControlState state;

private:
    // One undo entry with the full state before and after a change; undo and redo each put one of
    // them back.
    class StateRestore : public RestoreObj {
    public:
        StateRestore(CurveControl* c, ControlState b, ControlState a)
            : token(c->LifeToken()), before(std::move(b)), after(std::move(a))
        {
            KeepAlive(c);
        }
        void Restore(int) override { Put(before); }
        void Redo() override { Put(after); }
        // A fixed figure, not a measurement of the two states.
        int Size() override { return 256; }
        WStr Description() override { return WStr(L"Curve change"); }

    private:
        void Put(const ControlState& s)
        {
            // Goes through the token rather than a stored pointer, so nothing is done once the
            // token is empty.
            if (auto* c = static_cast<CurveControl*>(*token)) {
                c->state = s;
                c->SyncCurves();
                // Undo and redo notify dependents in each case, even if the edit itself was made
                // without a message.
                c->Changed(TRUE);
            }
        }
        std::shared_ptr<ReferenceMaker*> token;
        ControlState before, after;
    };

    QWidget* Editor()
    {
        // Qt widgets need a QApplication, and a plain QCoreApplication is not enough. Without one
        // the result is null, which callers have to expect.
        if (!editor && qobject_cast<QApplication*>(QCoreApplication::instance())) {
            editor = new OrvaneSDK::QCurveEditorWidget(this);
            editor->setWindowTitle(QString::fromStdWString(state.title));
            // Calls back into Editor, which returns at once because the editor is already set; the
            // order of these lines prevents an endless recursion.
            ZoomExtents();
        }
        return editor;
    }

    std::vector<std::unique_ptr<CurveImpl>> curves;
    // Becomes null by itself when the widget is destroyed elsewhere.
    QPointer<OrvaneSDK::QCurveEditorWidget> editor;
    ReferenceMaker* maker = nullptr;
    std::shared_ptr<ReferenceMaker*> makerToken;
    HWND sink = nullptr;
    bool active = false;
};

// ---------------------------------------------------------------- CurveImpl
CurveData& CurveImpl::Data() { return ctl->state.curves[static_cast<size_t>(index)]; }

void CurveImpl::SetPenProperty(COLORREF color, int width, int style)
{
    // A pen alters only how the curve looks, so the change can be undone but sends no message to
    // dependents.
    ctl->Change([&](ControlState& s) { s.curves[static_cast<size_t>(index)].pen = Pen{color, width, style}; }, FALSE);
}

void CurveImpl::GetPenProperty(COLORREF& color, int& width, int& style)
{
    color = Data().pen.color;
    width = Data().pen.width;
    style = Data().pen.style;
}

void CurveImpl::SetDisabledPenProperty(COLORREF color, int width, int style)
{
    ctl->Change([&](ControlState& s) { s.curves[static_cast<size_t>(index)].disabledPen = Pen{color, width, style}; },
                FALSE);
}

void CurveImpl::GetDisabledPenProperty(COLORREF& color, int& width, int& style)
{
    color = Data().disabledPen.color;
    width = Data().disabledPen.width;
    style = Data().disabledPen.style;
}

float CurveImpl::GetValue(TimeValue t, float x)
{
    Interval iv = FOREVER;
    return GetValue(t, x, iv, FALSE);
}

// The time is not used and the validity interval is left as the caller passed it.
float CurveImpl::GetValue(TimeValue, float x, Interval&, BOOL useLookupTable)
{
    const std::vector<Knot>& k = CachedKnots();
    const float x0 = ctl->state.xmin, x1 = ctl->state.xmax;
    const int n = Data().lutSize;
    // The table covers only the X range, so anything outside it is evaluated directly. Written
    // this way, the test also sends a NaN x there, since its comparisons are false.
    if (!useLookupTable || n < 2 || !(x1 > x0) || !(x >= x0 && x <= x1))
        return Evaluate(k, x);
    // Filled on the first lookup after a change. The samples include both ends: a size of 5 over
    // 0..1 gives 0, 0.25, 0.5, 0.75 and 1.
    if (lut.empty()) {
        lut.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            lut[static_cast<size_t>(i)] = Evaluate(k, x0 + (x1 - x0) * static_cast<float>(i) / static_cast<float>(n - 1));
    }
    // With 5 samples over 0..1, x = 0.3 gives f = 1.2, so the result is 0.8 of sample 1 plus 0.2
    // of sample 2.
    const float f = (x - x0) / (x1 - x0) * static_cast<float>(n - 1);
    // At x = x1 the plain index would be n - 1 with no sample after it. Held at n - 2, u becomes 1
    // and the last sample is returned.
    const int i = std::clamp(static_cast<int>(f), 0, n - 2);
    const float u = f - static_cast<float>(i);
    return lut[static_cast<size_t>(i)] * (1.0f - u) + lut[static_cast<size_t>(i + 1)] * u;
}

void CurveImpl::SetCanBeAnimated(BOOL animated)
{
    ctl->Change([&](ControlState& s) { s.curves[static_cast<size_t>(index)].canAnimate = animated != FALSE; }, FALSE);
}

BOOL CurveImpl::GetCanBeAnimated() { return Data().canAnimate ? TRUE : FALSE; }
int CurveImpl::GetNumPts() { return static_cast<int>(Data().points.size()); }

// Shrinking cuts points off the end. Growing appends corner points up to the end of the X range.
void CurveImpl::SetNumPts(int count)
{
    count = std::clamp(count, 0, 100000);
    ctl->Change([&](ControlState& s) {
        std::vector<CurvePoint>& pts = s.curves[static_cast<size_t>(index)].points;
        const size_t old = pts.size();
        if (static_cast<size_t>(count) <= old) {
            pts.resize(static_cast<size_t>(count));
        } else {
            const size_t added = static_cast<size_t>(count) - old;
            float start = s.xmin, step = 0.0f;
            if (old == 0) {
                // An empty curve is spread over the whole range: three points over 0..1 land on 0,
                // 0.5 and 1, and a single one on xmin.
                step = added > 1 ? (s.xmax - s.xmin) / static_cast<float>(added - 1) : 0.0f;
            } else {
                start = pts.back().p.x;
                // Otherwise the new points fill the rest of the range: with the last point at 0.4,
                // xmax 1 and two to add, step is 0.3 and they land on 0.7 and 1. If the last point
                // is already at or past xmax, they follow one unit apart.
                step = s.xmax > start ? (s.xmax - start) / static_cast<float>(added) : 1.0f;
                start += step;
            }
            // New points continue at the height of the last one, so the curve runs on level.
            const float y = old ? pts.back().p.y : s.ymin;
            for (size_t i = 0; i < added; ++i) {
                CurvePoint p;
                p.p = Point2(start + step * static_cast<float>(i), y);
                // A step of 0, as for a single new point, would leave handles of no length; the
                // minimum keeps them usable.
                const float h = std::max(step, 1e-3f) / 3.0f;
                p.in = Point2(-h, 0.0f);
                p.out = Point2(h, 0.0f);
                p.flags = CURVEP_CORNER;
                pts.push_back(p);
            }
        }
        MarkEnds(pts);
    });
}

BitArray CurveImpl::GetSelectedPts()
{
    const auto& pts = Data().points;
    BitArray sel(static_cast<int>(pts.size()));
    for (size_t i = 0; i < pts.size(); ++i)
        if (pts[i].flags & CURVEP_SELECTED)
            sel.Set(static_cast<int>(i));
    return sel;
}

void CurveImpl::SetSelectedPts(BitArray& sel, int flags)
{
    // Selecting is not an edit: no undo record, no change message.
    auto& pts = Data().points;
    for (size_t i = 0; i < pts.size(); ++i) {
        if (sel[static_cast<int>(i)])
            pts[i].flags |= CURVEP_SELECTED;
        else
            pts[i].flags &= ~CURVEP_SELECTED;
    }
    // Needed because the points were written directly: it repaints the editor, and FALSE keeps
    // dependents out of it.
    ctl->Changed(FALSE);
}

CurvePoint CurveImpl::GetPoint(TimeValue, int i)
{
    const auto& pts = Data().points;
    // An index out of range gives a default point instead of an error.
    return i >= 0 && i < static_cast<int>(pts.size()) ? pts[static_cast<size_t>(i)] : CurvePoint{};
}

void CurveImpl::SetPoint(TimeValue, int i, CurvePoint* point, BOOL checkConstraints, BOOL notify)
{
    if (!point || i < 0 || i >= GetNumPts())
        return;
    ctl->Change(
        [&](ControlState& s) {
            auto& pts = s.curves[static_cast<size_t>(index)].points;
            CurvePoint np = *point;
            // The point comes from the caller, so non-finite coordinates are turned into 0 before
            // they are stored.
            np.p = Point2(Finite(np.p.x), Finite(np.p.y));
            np.in = Point2(Finite(np.in.x), Finite(np.in.y));
            np.out = Point2(Finite(np.out.x), Finite(np.out.y));
            const CurvePoint& old = pts[static_cast<size_t>(i)];
            // The lock and constraint bits are read from the incoming point, while the locked
            // coordinates come from the stored one.
            if (checkConstraints) {
                if (np.flags & CURVEP_LOCKED_X)
                    np.p.x = old.p.x;
                if (np.flags & CURVEP_LOCKED_Y)
                    np.p.y = old.p.y;
                // Holds the point between its neighbours so that the stored order stays the X
                // order: with neighbours at 0.2 and 0.6, a request for 0.9 ends at 0.6.
                if (!(np.flags & CURVEP_NO_X_CONSTRAINT)) {
                    if (i > 0)
                        np.p.x = std::max(np.p.x, pts[static_cast<size_t>(i - 1)].p.x);
                    if (i + 1 < static_cast<int>(pts.size()))
                        np.p.x = std::min(np.p.x, pts[static_cast<size_t>(i + 1)].p.x);
                }
                if (s.flags & CC_CONSTRAIN_Y)
                    np.p.y = std::clamp(np.p.y, s.ymin, s.ymax);
            }
            // Whether a point is an end depends on its position, so the caller's bit is dropped
            // and the stored one kept. It has to be read before the assignment below, as old
            // refers to the element that is overwritten.
            const int ends = old.flags & CURVEP_ENDPOINT;
            np.flags = (np.flags & ~CURVEP_ENDPOINT) | ends;
            pts[static_cast<size_t>(i)] = np;
        },
        notify);
}

// Returns the index the point really got, which may differ from where.
int CurveImpl::Insert(int where, CurvePoint& p)
{
    int at = 0;
    ctl->Change([&](ControlState& s) {
        auto& pts = s.curves[static_cast<size_t>(index)].points;
        CurvePoint np = p;
        np.p = Point2(Finite(np.p.x), Finite(np.p.y));
        at = std::clamp(where, 0, static_cast<int>(pts.size()));
        // where is only the start of the search; the two loops move on to the place that keeps X
        // in order. For points at 0, 1 and 2, inserting 1.5 with where 0 walks up to index 2.
        while (at > 0 && pts[static_cast<size_t>(at - 1)].p.x > np.p.x)
            --at;
        while (at < static_cast<int>(pts.size()) && pts[static_cast<size_t>(at)].p.x < np.p.x)
            ++at;
        pts.insert(pts.begin() + at, np);
        MarkEnds(pts);
    });
    return at;
}

// An end point may be deleted too; MarkEnds then passes the flag to the new end.
void CurveImpl::Delete(int i)
{
    if (i < 0 || i >= GetNumPts())
        return;
    ctl->Change([&](ControlState& s) {
        auto& pts = s.curves[static_cast<size_t>(index)].points;
        pts.erase(pts.begin() + i);
        MarkEnds(pts);
    });
}

void CurveImpl::SetLookupTableSize(int size)
{
    // Interpolation needs two samples, and the upper limit bounds the table's memory.
    size = std::clamp(size, 2, 100000);
    ctl->Change([&](ControlState& s) { s.curves[static_cast<size_t>(index)].lutSize = size; }, FALSE);
}

int CurveImpl::GetLookupTableSize() { return Data().lutSize; }

// ---------------------------------------------------------------- saving
namespace {
// These ids are part of the saved format, so changing one makes existing data unreadable.
constexpr USHORT kHeaderChunk = 0x0100;
constexpr USHORT kTitleChunk = 0x0110;
constexpr USHORT kDisplayChunk = 0x0120;
constexpr USHORT kCurveChunk = 0x0200;
constexpr USHORT kPenChunk = 0x0201;
constexpr USHORT kPointsChunk = 0x0202;
constexpr int kMaxCurves = 64;

// Writes the value's bytes as they lie in memory, so the type of each argument fixes the layout.
// The casts to int and BYTE in Save are part of the format, and Get must be called with matching
// types.
template <class T>
void Put(ISave* s, const T& v)
{
    ULONG nb = 0;
    s->Write(&v, sizeof(T), &nb);
}

// True only when the full size of the value arrived; a partial read counts as failure.
template <class T>
bool Get(ILoad* l, T& v)
{
    ULONG nb = 0;
    return l->Read(&v, sizeof(T), &nb) == IO_OK && nb == sizeof(T);
}
}  // namespace

// Writes the header, title and display bits, then one chunk per curve with the pens and the points
// nested inside. The order of the fields within a chunk has to match Load.
IOResult CurveControl::Save(ISave* isave)
{
    isave->BeginChunk(kHeaderChunk);
    Put(isave, state.flags);
    Put(isave, state.xmin);
    Put(isave, state.xmax);
    Put(isave, state.ymin);
    Put(isave, state.ymax);
    // Stored so that Load can tell when curve chunks are missing or surplus.
    Put(isave, static_cast<int>(state.curves.size()));
    isave->EndChunk();
    isave->BeginChunk(kTitleChunk);
    isave->WriteWString(state.title.c_str());
    isave->EndChunk();
    isave->BeginChunk(kDisplayChunk);
    for (int i = 0; i < static_cast<int>(state.curves.size()); ++i)
        Put(isave, static_cast<BYTE>(state.display[i] ? 1 : 0));
    isave->EndChunk();
    for (const CurveData& c : state.curves) {
        isave->BeginChunk(kCurveChunk);
        isave->BeginChunk(kPenChunk);
        Put(isave, c.pen.color);
        Put(isave, c.pen.width);
        Put(isave, c.pen.style);
        Put(isave, c.disabledPen.color);
        Put(isave, c.disabledPen.width);
        Put(isave, c.disabledPen.style);
        Put(isave, static_cast<BYTE>(c.canAnimate ? 1 : 0));
        Put(isave, c.lutSize);
        isave->EndChunk();
        isave->BeginChunk(kPointsChunk);
        Put(isave, static_cast<int>(c.points.size()));
        for (const CurvePoint& p : c.points) {
            Put(isave, p.p.x);
            Put(isave, p.p.y);
            Put(isave, p.in.x);
            Put(isave, p.in.y);
            Put(isave, p.out.x);
            Put(isave, p.out.y);
            Put(isave, p.flags);
        }
        isave->EndChunk();
        isave->EndChunk();
    }
    return IO_OK;
}

// Builds a separate state and moves it in at the end, so an error leaves the control unchanged.
// Top-level chunks may come in any order, because the count and the display bits are checked only
// after the loop.
IOResult CurveControl::Load(ILoad* iload)
{
    ControlState s;
    // Stays -1 when there is no header chunk, and the comparison of counts is then skipped.
    int declared = -1;
    std::vector<BYTE> display;
    IOResult res = IO_OK;
    while (res == IO_OK && iload->OpenChunk() == IO_OK) {
        switch (iload->CurChunkID()) {
            case kHeaderChunk:
                if (!Get(iload, s.flags) || !Get(iload, s.xmin) || !Get(iload, s.xmax) || !Get(iload, s.ymin) ||
                    !Get(iload, s.ymax) || !Get(iload, declared) || declared < 0 || declared > kMaxCurves)
                    res = IO_ERROR;
                s.xmin = Finite(s.xmin);
                // A bad upper limit falls back to the lower one, which the line before has already
                // made finite.
                s.xmax = Finite(s.xmax, s.xmin);
                s.ymin = Finite(s.ymin);
                s.ymax = Finite(s.ymax, s.ymin);
                break;
            case kTitleChunk:
                if (iload->ReadWStringChunk(s.title) != IO_OK)
                    res = IO_ERROR;
                break;
            case kDisplayChunk: {
                const ULONG n = iload->CurChunkLength();
                // One byte per curve, so a longer chunk cannot be valid; it is turned away before
                // the buffer is sized.
                if (n > kMaxCurves) {
                    res = IO_ERROR;
                    // Leaves only the switch, so the chunk is still closed below before the loop
                    // ends on res.
                    break;
                }
                display.resize(n);
                ULONG nb = 0;
                if (n && (iload->Read(display.data(), n, &nb) != IO_OK || nb != n))
                    res = IO_ERROR;
                break;
            }
            case kCurveChunk: {
                if (s.curves.size() >= static_cast<size_t>(kMaxCurves)) {
                    res = IO_ERROR;
                    break;
                }
                CurveData c;
                while (res == IO_OK && iload->OpenChunk() == IO_OK) {
                    if (iload->CurChunkID() == kPenChunk) {
                        BYTE anim = 0;
                        if (!Get(iload, c.pen.color) || !Get(iload, c.pen.width) || !Get(iload, c.pen.style) ||
                            !Get(iload, c.disabledPen.color) || !Get(iload, c.disabledPen.width) ||
                            !Get(iload, c.disabledPen.style) || !Get(iload, anim) || !Get(iload, c.lutSize))
                            res = IO_ERROR;
                        c.canAnimate = anim != 0;
                        // The same limits as in SetLookupTableSize, since the stored value does
                        // not pass through it.
                        c.lutSize = std::clamp(c.lutSize, 2, 100000);
                    } else if (iload->CurChunkID() == kPointsChunk) {
                        int n = 0;
                        // Six floats and the flags make 28 bytes per point.
                        constexpr ULONG kPointBytes = 6 * sizeof(float) + sizeof(int);
                        // The count must fit the chunk before memory is reserved for it: a chunk
                        // of 60 bytes has 56 after the count, room for 2 points. The successful
                        // read of n shows that the subtraction cannot go below zero.
                        if (!Get(iload, n) || n < 0 ||
                            static_cast<ULONG>(n) > (iload->CurChunkLength() - sizeof(int)) / kPointBytes) {
                            res = IO_ERROR;
                        } else {
                            c.points.resize(static_cast<size_t>(n));
                            for (CurvePoint& p : c.points) {
                                if (!Get(iload, p.p.x) || !Get(iload, p.p.y) || !Get(iload, p.in.x) ||
                                    !Get(iload, p.in.y) || !Get(iload, p.out.x) || !Get(iload, p.out.y) ||
                                    !Get(iload, p.flags)) {
                                    res = IO_ERROR;
                                    break;
                                }
                                // Non-finite coordinates become 0 here instead of failing the
                                // load.
                                p.p = Point2(Finite(p.p.x), Finite(p.p.y));
                                p.in = Point2(Finite(p.in.x), Finite(p.in.y));
                                p.out = Point2(Finite(p.out.x), Finite(p.out.y));
                            }
                        }
                    }
                    iload->CloseChunk();
                }
                s.curves.push_back(std::move(c));
                break;
            }
            // Unknown chunks are closed unread below.
            default: break;
        }
        iload->CloseChunk();
    }
    if (res != IO_OK)
        return res;
    if (declared >= 0 && static_cast<size_t>(declared) != s.curves.size())
        return IO_ERROR;
    s.display.SetSize(static_cast<int>(s.curves.size()));
    // Curves for which no display byte was saved are shown.
    for (size_t i = 0; i < s.curves.size(); ++i)
        if (i >= display.size() || display[i])
            s.display.Set(static_cast<int>(i));
    // Set directly rather than through Change, so loading creates no undo entry and sends no
    // message. SyncCurves must follow, to match the CurveImpl objects to the new count and drop
    // their caches.
    state = std::move(s);
    SyncCurves();
    return IO_OK;
}

// ---------------------------------------------------------------- class descriptor
namespace {
class CurveControlDesc : public ClassDesc2 {
public:
    // Reported as not public, unlike the editable poly's descriptor.
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new CurveControl; }
    const MCHAR* ClassName() override { return L"CurveControl"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return CURVE_CONTROL_CLASS_ID; }
    const MCHAR* Category() override { return L""; }
};

ClassDesc* GetCurveControlDesc()
{
    // Created on the first call, so it does not matter when the registration below runs.
    static CurveControlDesc desc;
    return &desc;
}

OrvaneSDK::HostClassRegistration regCurveControl(&GetCurveControlDesc);
}  // namespace

// ---------------------------------------------------------------- the editor window
namespace OrvaneSDK {

namespace {
// In widget pixels, so picking feels the same at any zoom.
constexpr double kPickRadius = 6.0;
// Segments per painted curve; the loop runs to this number inclusive and so takes 241 samples.
constexpr int kSamples = 240;

QColor FromRef(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

Qt::PenStyle Style(int s)
{
    switch (s) {
        case PS_DASH: return Qt::DashLine;
        case PS_DOT: return Qt::DotLine;
        // The other pen styles are drawn solid.
        default: return Qt::SolidLine;
    }
}

TimeValue CurrentTime()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}
}  // namespace

QCurveEditorWidget::QCurveEditorWidget(ICurveCtl* ctl, QWidget* parent) : QWidget(parent), ctl(ctl)
{
    setObjectName(QStringLiteral("CurveEditor"));
    // Closing the window only hides it; the control keeps it and deletes it in its own destructor.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFocusPolicy(Qt::ClickFocus);
    resize(400, 300);
    // The parameter hides the member of the same name here. Without a control the view starts as
    // the unit square.
    const Point2 xr = ctl ? ctl->GetXRange() : Point2(0.0f, 1.0f);
    const Point2 yr = ctl ? ctl->GetYRange() : Point2(0.0f, 1.0f);
    SetView(xr.x, xr.y, yr.x, yr.y);
}

QCurveEditorWidget::~QCurveEditorWidget()
{
    // If the widget goes away in the middle of a drag, the hold opened by the mouse press would
    // stay open; accepting it keeps the changes made so far.
    if (holdOpen && theHold.HoldLevel() > 0)
        theHold.Accept(L"Curve Change");
}

void QCurveEditorWidget::SetView(float xmin, float xmax, float ymin, float ymax)
{
    // The negated test also catches NaN. The view's width and height must stay above 0, because
    // ToWidget divides by them.
    if (!(xmax > xmin))
        xmax = xmin + 1.0f;
    if (!(ymax > ymin))
        ymax = ymin + 1.0f;
    view = QRectF(xmin, ymin, xmax - xmin, ymax - ymin);
    update();
}

QPointF QCurveEditorWidget::ToWidget(const Point2& p) const
{
    // One less than the size, so that xmax falls on the last pixel; the minimum of 1 avoids
    // dividing by zero in a collapsed widget. Y is turned over, as widgets count downwards: with
    // the view 0..1 in both directions and 401 by 301 pixels, (0.5, 0.25) lands on (200, 225).
    const double w = std::max(1, width() - 1), h = std::max(1, height() - 1);
    return QPointF((p.x - view.x()) / view.width() * w, h - (p.y - view.y()) / view.height() * h);
}

Point2 QCurveEditorWidget::ToCurve(const QPointF& q) const
{
    // Must use the same w and h as ToWidget, or a dragged point would drift away from the cursor.
    const double w = std::max(1, width() - 1), h = std::max(1, height() - 1);
    return Point2(view.x() + q.x() / w * view.width(), view.y() + (h - q.y()) / h * view.height());
}

void QCurveEditorWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Base));
    if (!ctl)
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    if (ctl->GetCCFlags() & CC_DRAWGRID) {
        p.setPen(QPen(palette().color(QPalette::Mid), 0, Qt::DotLine));
        // The grid splits the widget into ten parts each way and does not follow curve units.
        for (int i = 0; i <= 10; ++i) {
            const double x = width() * i / 10.0, y = height() * i / 10.0;
            p.drawLine(QPointF(x, 0), QPointF(x, height()));
            p.drawLine(QPointF(0, y), QPointF(width(), y));
        }
    }
    const BitArray shown = ctl->GetDisplayMode();
    const TimeValue t = CurrentTime();
    for (int c = 0; c < ctl->GetNumCurves(); ++c) {
        ICurve* curve = ctl->GetControlCurve(c);
        if (!curve || !shown[c])
            continue;
        COLORREF col;
        int width, style;
        curve->GetPenProperty(col, width, style);
        QPainterPath path;
        for (int i = 0; i <= kSamples; ++i) {
            // Samples across the visible width rather than from first to last point, so the held
            // values beyond the ends are drawn too.
            const float x = static_cast<float>(view.x() + view.width() * i / kSamples);
            const QPointF q = ToWidget(Point2(x, curve->GetValue(t, x)));
            i == 0 ? path.moveTo(q) : path.lineTo(q);
        }
        p.setPen(QPen(FromRef(col), width, Style(style)));
        p.drawPath(path);
        for (int i = 0; i < curve->GetNumPts(); ++i) {
            const CurvePoint pt = curve->GetPoint(t, i);
            const QPointF q = ToWidget(pt.p);
            // The handles appear as stored; Knots may shorten them when the curve itself is
            // evaluated.
            if (pt.flags & CURVEP_BEZIER) {
                p.setPen(QPen(palette().color(QPalette::Dark), 0));
                p.drawLine(q, ToWidget(pt.p + pt.in));
                p.drawLine(q, ToWidget(pt.p + pt.out));
            }
            const QRectF box(q.x() - 3, q.y() - 3, 6, 6);
            p.setPen(QPen(palette().color(QPalette::Text), 0));
            if (pt.flags & CURVEP_SELECTED)
                p.fillRect(box, palette().color(QPalette::Highlight));
            p.drawRect(box);
        }
    }
}

// Tells the sink set on the control about an editing step and does nothing when there is none. The
// curve pointer travels as the message's last argument.
void QCurveEditorWidget::Send(UINT message, UINT_PTR wParam, ICurve* curve)
{
    if (!ctl)
        return;
    if (QWidget* sink = WidgetFromHWnd(ctl->GetMessageSink()))
        SendWidgetMessage(sink, message, wParam, reinterpret_cast<LONG_PTR>(curve));
}

void QCurveEditorWidget::mousePressEvent(QMouseEvent* e)
{
    if (!ctl || e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    // The nearest point under the cursor among the curves shown.
    dragCurve = dragPoint = -1;
    // Starts at the pick radius, so points farther away do not count. Of two points equally near,
    // the later one wins, which matches the one painted on top.
    double best = kPickRadius;
    const BitArray shown = ctl->GetDisplayMode();
    const TimeValue t = CurrentTime();
    for (int c = 0; c < ctl->GetNumCurves(); ++c) {
        ICurve* curve = ctl->GetControlCurve(c);
        if (!curve || !shown[c])
            continue;
        for (int i = 0; i < curve->GetNumPts(); ++i) {
            const QPointF q = ToWidget(curve->GetPoint(t, i).p) - e->localPos();
            const double d = std::hypot(q.x(), q.y());
            if (d <= best) {
                best = d;
                dragCurve = c;
                dragPoint = i;
            }
        }
    }
    Send(WM_CC_LBUTTONDOWN, 0, nullptr);
    // Opens a hold only when none is open and no undo or redo is running. holdOpen records that
    // the hold belongs to this widget, so the release does not close someone else's. The whole
    // drag then becomes one undo step.
    if (theHold.HoldLevel() == 0 && !theHold.RestoreOrRedoing()) {
        theHold.Begin();
        holdOpen = true;
    }
    dragging = true;
    // Goes over the hidden curves as well: the click replaces the selection everywhere, and a
    // click on empty space clears it.
    for (int c = 0; c < ctl->GetNumCurves(); ++c) {
        ICurve* curve = ctl->GetControlCurve(c);
        if (!curve)
            continue;
        BitArray sel(curve->GetNumPts());
        if (c == dragCurve && dragPoint >= 0)
            sel.Set(dragPoint);
        curve->SetSelectedPts(sel, 0);
    }
    if (dragCurve >= 0)
        Send(WM_CC_SEL_CURVEPT, 1, ctl->GetControlCurve(dragCurve));
    e->accept();
}

void QCurveEditorWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (!ctl || !dragging || dragCurve < 0 || dragPoint < 0) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    ICurve* curve = ctl->GetControlCurve(dragCurve);
    // Checked on each move, because a handler of the messages may have removed points since the
    // press.
    if (!curve || dragPoint >= curve->GetNumPts())
        return;
    const TimeValue t = CurrentTime();
    // Starts from the stored point so that its handles and flags survive; only the position is
    // replaced.
    CurvePoint pt = curve->GetPoint(t, dragPoint);
    pt.p = ToCurve(e->localPos());
    // Constraints are on, so the point stops at its neighbours, and dependents are told at each
    // step of the drag.
    curve->SetPoint(t, dragPoint, &pt, TRUE, TRUE);
    Send(WM_CC_CHANGE_CURVEPT, static_cast<UINT_PTR>(dragPoint), curve);
    e->accept();
}

void QCurveEditorWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !dragging) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    dragging = false;
    if (holdOpen) {
        // Reset first, so the destructor will not accept the same hold again.
        holdOpen = false;
        if (theHold.HoldLevel() > 0)
            theHold.Accept(L"Curve Change");
    }
    Send(WM_CC_LBUTTONUP, 0, nullptr);
    e->accept();
}

void QCurveEditorWidget::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!ctl || e->button() != Qt::LeftButton)
        return;
    // The point goes into the first curve shown, or curve 0 when none is shown.
    ICurve* curve = ctl->GetControlCurve(0);
    for (int c = 0; c < ctl->GetNumCurves(); ++c)
        if (ctl->GetDisplayMode()[c]) {
            curve = ctl->GetControlCurve(c);
            break;
        }
    if (!curve)
        return;
    const Point2 at = ToCurve(e->localPos());
    CurvePoint pt;
    // Only the X of the click counts; Y is taken from the curve, so the new point lies on it.
    pt.p = Point2(at.x, curve->GetValue(CurrentTime(), at.x));
    // Handles of a thirtieth of the view's width are a visible size at any zoom.
    const float h = static_cast<float>(view.width() / 30.0);
    pt.in = Point2(-h, 0.0f);
    pt.out = Point2(h, 0.0f);
    pt.flags = CURVEP_CORNER;
    theHold.Begin();
    // Index 0 is only where the search starts; Insert finds the place by X and returns it for the
    // message.
    const int i = curve->Insert(0, pt);
    theHold.Accept(L"Curve Change");
    Send(WM_CC_INSERT_CURVEPT, static_cast<UINT_PTR>(i), curve);
}

void QCurveEditorWidget::keyPressEvent(QKeyEvent* e)
{
    if (!ctl || e->key() != Qt::Key_Delete) {
        QWidget::keyPressEvent(e);
        return;
    }
    for (int c = 0; c < ctl->GetNumCurves(); ++c) {
        ICurve* curve = ctl->GetControlCurve(c);
        if (!curve)
            continue;
        // Runs downwards because a deletion shifts the points after it: with 5 points it visits 3,
        // 2 and 1, and those still to come keep their index.
        for (int i = curve->GetNumPts() - 2; i >= 1; --i)  // the end points stay
            if (curve->GetPoint(0, i).flags & CURVEP_SELECTED) {
                // Each deletion has a hold of its own, so unless an outer one is open, undo brings
                // the points back one at a time.
                theHold.Begin();
                curve->Delete(i);
                theHold.Accept(L"Curve Change");
                // The index is the one the point had before it was deleted.
                Send(WM_CC_DEL_CURVEPT, static_cast<UINT_PTR>(i), curve);
            }
    }
}

}  // namespace OrvaneSDK
