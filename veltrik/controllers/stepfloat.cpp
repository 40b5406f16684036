// StepFloat: held values between the keys of an inner Bezier float, and the curve editor's key marks.
#include "controllers/stepfloat.h"

#include "registry.h"
#include "stringtable.h"

#include <orvane/bitarray.h>
#include <orvane/classdir.h>
#include <orvane/hold.h>

#include <QBrush>
#include <QPainter>
#include <QPolygonF>

#include <cmath>
#include <cstdlib>

namespace {

// Evaluates a float track as steps: the value at a time is read from the inner controller at the
// key that governs that time. Edits, key queries and track operations go to the same inner
// controller, so key indices, selection and pending values have a single home. Curve drawing
// samples the outer controller to show the steps, then marks the inner keys on top. The inner slot
// may be empty, and the methods that use it then fall back to a default or do nothing.
float ValueAt(Control* c, TimeValue t, GetSetMethod method = CTRL_ABSOLUTE, float start = 0.0f)
{
    float v = start;
    Interval iv = FOREVER;
    c->GetValue(t, &v, iv, method);
    return v;
}

// The curve as the host's curve editor draws a float track: the controller's value sampled at every pixel column
// of the paint rectangle, in the painter's current pen.
void PaintSampledCurve(Control* c, ParamDimensionBase* dim, QPainter& painter, const Rect& graph, const Rect& paint,
                       float tzoom, int tscroll, float vzoom, int vscroll)
{
    // Written as a negated test so that a NaN zoom is refused along with zero and negative ones,
    // before the division below.
    if (!(tzoom > 0.0f))
        return;
    const int height = std::abs(graph.bottom - graph.top);
    QPolygonF line;
    for (LONG x = paint.left; x <= paint.right; ++x) {
        // Turns a pixel column into the nearest time: column 10 with scroll 30 and zoom 0.5 gives
        // 80. The sum is done in double, so a small zoom cannot overflow TimeValue before the
        // range test.
        const double t = std::floor((static_cast<double>(x) + tscroll) / tzoom + 0.5);
        // Skips columns beyond the representable times, where the cast to TimeValue would be
        // undefined.
        if (t < TIME_NegInfinity + 1.0 || t > TIME_PosInfinity - 1.0)
            continue;
        float v = ValueAt(c, static_cast<TimeValue>(t));
        // dim converts to the units shown in the editor, so it must come before vzoom, which is
        // pixels per shown unit.
        if (dim)
            v = dim->Convert(v);
        // Pixel rows grow downwards, so the value is subtracted: height 200, vscroll -50 and a
        // scaled value of 30.4 give row 220.
        line << QPointF(x, height - vscroll - std::floor(v * vzoom + 0.5));
    }
    if (line.size() > 1)
        painter.drawPolyline(line);
}

}  // namespace

StepFloat::StepFloat(BOOL loading)
{
    // When loading, the slot stays empty because the reference is filled in afterwards; Clone
    // relies on this too.
    if (loading)
        return;
    // Keeps the creation of the inner controller out of the undo record while suspend is in scope.
    OrvaneSDK::HoldSuspend suspend;
    auto* c = dynamic_cast<Control*>(
        ClassDirectory::GetInstance().CreateInstance(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID, FALSE));
    ReplaceReference(0, c);
}

// References are dropped here, while the object is still a StepFloat and its own GetReference and
// SetReference can still be called.
StepFloat::~StepFloat() { DeleteAllRefsFromMe(); }

void StepFloat::GetClassName(WStr& s)
{
    const MCHAR* text = GetString(3);
    s = text ? text : L"";
}

void* StepFloat::GetInterface(ULONG id)
{
    // Callers that ask for key or lock access get the inner controller's interface, since that is
    // where the keys are. Other ids, and all ids when the slot is empty, go to the base class.
    if (inner && (id == I_KEYCONTROL || id == I_KEYCONTROL2 || id == I_LOCKED))
        return inner->GetInterface(id);
    return StdControl::GetInterface(id);
}

RefTargetHandle StepFloat::GetReference(int) { return inner; }

void StepFloat::SetReference(int, RefTargetHandle rtarg)
{
    // Only a float controller can keep the keys (anything else, from a damaged file, leaves the slot empty).
    auto* c = dynamic_cast<Control*>(rtarg);
    inner = c && c->SuperClassID() == CTRL_FLOAT_CLASS_ID ? c : nullptr;
}

RefTargetHandle StepFloat::Clone(RemapDir& remap)
{
    // TRUE avoids creating a default Bezier that would be replaced at once.
    auto* c = new StepFloat(TRUE);
    BaseClone(this, c, remap);
    CloneControl(c, remap);
    // The inner controller goes through remap as well, so the copy's reference follows the same
    // remapping as the rest of the cloned scene.
    c->ReplaceReference(0, remap.CloneRef(inner));
    return c;
}

// ================================================================ values
void StepFloat::GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    // With no inner controller, val keeps whatever the caller put in it.
    if (!inner || !val)
        return;
    Control* c = inner;
    const int n = c->NumKeys();
    // A key exactly at t governs t itself, so the search to the left runs only when there is none.
    const bool keyAtT = n > 0 && c->IsKeyAtTime(t, 0);
    TimeValue prev = 0;
    const bool hasPrev = n > 0 && !keyAtT && c->GetNextKeyTime(t, NEXTKEY_LEFT, prev) && prev <= t;

    // k is the time of the governing key. With keys at 0, 100 and 200, t = 150 reads at 100, t =
    // 100 reads at 100, and t = -20 reads at the first key, 0. With no keys the inner controller
    // is read at t itself.
    TimeValue k = t;
    if (n > 0) {
        if (keyAtT)
            k = t;
        else if (hasPrev)
            k = prev;
        else
            k = c->GetKeyTime(0);
    }
    // The inner interval describes the Bezier curve around k, not how long the step holds, so it
    // is thrown away and the held span is worked out below.
    Interval ignored = FOREVER;
    c->GetValue(k, val, ignored, method);

    // A single key gives the same value at every time, so valid needs no narrowing.
    if (n > 1) {
        TimeValue start = TIME_NegInfinity;
        if (keyAtT)
            start = t;
        else if (hasPrev && prev < t)
            start = prev;
        TimeValue end = TIME_PosInfinity;
        TimeValue next = 0;
        // The step ends one tick before the next key, because the value changes exactly on the
        // key. With keys at 0, 100 and 200, t = 150 is valid over 100 to 199, and t = -20 from the
        // start of time to -1. After the last key the end stays open.
        if (c->GetNextKeyTime(t, NEXTKEY_RIGHT, next) && next > t)
            end = next - 1;
        valid &= Interval(start, end);
    }
}

void StepFloat::SetValueLocalTime(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!val)
        return;
    float v = *static_cast<float*>(val);
    // A relative change is added to the stepped value seen at t and then set as absolute. Passed
    // on as relative, it would build on the inner curve's value between keys: with keys of 10 and
    // 20, adding 5 halfway must give 15, based on the held 10.
    if (method == CTRL_RELATIVE) {
        float cur = 0.0f;
        Interval iv = FOREVER;
        GetValue(t, &cur, iv, CTRL_ABSOLUTE);
        v += cur;
        method = CTRL_ABSOLUTE;
    }
    if (inner)
        inner->SetValue(t, &v, commit, method);
}

void StepFloat::Extrapolate(Interval range, TimeValue t, void* val, Interval& valid, int type)
{
    if (!val)
        return;
    float& out = *static_cast<float*>(val);
    // For the other types the local read is enough, as it already holds the first and last key
    // values outside the keys.
    if (type != ORT_RELATIVE_REPEAT) {
        Interval local = FOREVER;
        GetValueLocalTime(t, &out, local, CTRL_ABSOLUTE);
        valid &= local;
        return;
    }
    // 64-bit arithmetic keeps the difference of two distant times from overflowing.
    const long long s = range.Start(), e = range.End();
    const long long len = e - s;
    // These defaults serve a range of zero length: both ends read the same value, so the offset is
    // zero and the result is the value at t.
    long long tm = t;
    long long n = 1;
    if (len > 0) {
        const long long d = static_cast<long long>(t) - s;
        const long long r = d % len;  // takes the sign of d
        // Folds t back into the range and counts the cycles passed. For the range 0 to 100, t =
        // 250 gives tm = 50 and n = 2, while t = -30 gives r = -30, tm = 70 and n = 1. Inside the
        // range n is 0, so no offset is added.
        tm = t < s ? e + r : s + r;
        if (t < s)
            n = (s - t) / len + 1;
        else if (t > e)
            n = (static_cast<long long>(t) - e) / len + 1;
        else
            n = 0;
    }
    float vs = 0.0f, ve = 0.0f, vm = 0.0f;
    Interval iv = FOREVER;
    GetValueLocalTime(static_cast<TimeValue>(s), &vs, iv, CTRL_ABSOLUTE);
    GetValueLocalTime(static_cast<TimeValue>(e), &ve, iv, CTRL_ABSOLUTE);
    GetValueLocalTime(static_cast<TimeValue>(tm), &vm, iv, CTRL_ABSOLUTE);
    // Each cycle shifts the value by the range's total change, added after the range and taken
    // away before it. If the value goes from 10 to 30, t = 250 in the example above gives 40 plus
    // the value at 50.
    out = t < s ? static_cast<float>(n) * (vs - ve) + vm : static_cast<float>(n) * (ve - vs) + vm;
    // The result is promised for this one time only, since the steps and the cycle offset are not
    // tracked here.
    valid &= Interval(t, t);
}

void StepFloat::ApplyValue(void* val, void* delta)
{
    if (val && delta)
        *static_cast<float*>(val) += *static_cast<float*>(delta);
}

void StepFloat::MultiplyValue(void* val, float m)
{
    if (val)
        *static_cast<float*>(val) *= m;
}

// ================================================================ the curve editor
int StepFloat::PaintFCurves(ParamDimensionBase* dim, HDC hdc, Rect& rcGraph, Rect& rcPaint, float tzoom, int tscroll,
                            float vzoom, int vscroll, DWORD flags)
{
    auto* painter = static_cast<QPainter*>(hdc);
    if (!inner || !painter)
        return 0;
    // Passing this, not inner, is what makes the drawn line show steps instead of the Bezier
    // curve.
    PaintSampledCurve(this, dim, *painter, rcGraph, rcPaint, tzoom, tscroll, vzoom, vscroll);
    if (!(tzoom > 0.0f))
        return 0;

    const int height = std::abs(rcGraph.bottom - rcGraph.top);
    // Turns the paint rectangle's sides into times, so that keys outside it can be skipped before
    // they are evaluated.
    const double t0 = std::floor(rcPaint.left / tzoom + tscroll / tzoom + 0.5);
    const double t1 = std::floor(rcPaint.right / tzoom + tscroll / tzoom + 0.5);
    const QBrush white(QColor(255, 255, 255));
    const QBrush gray(QColor(128, 128, 128));
    const QBrush previous = painter->brush();
    const int n = inner->NumKeys();
    for (int i = 0; i < n; ++i) {
        const TimeValue t = inner->GetKeyTime(i);
        if (t < t0 || t > t1)
            continue;
        // Reading inner directly is enough here, because at a key's own time the stepped and inner
        // values agree.
        float v = ValueAt(inner, t);
        if (dim)
            v = dim->Convert(v);
        const int y = height - vscroll - static_cast<int>(std::floor(v * vzoom + 0.5));
        // The reverse of the mapping used for the curve, so marks sit on the line: time 80 with
        // zoom 0.5 and scroll 30 lands on column 10.
        const int x = static_cast<int>(std::floor(t * tzoom + 0.5)) - tscroll;
        painter->setBrush(inner->IsKeySelected(i) ? white : gray);
        painter->drawRect(QRect(x - 3, y - 3, 6, 6));
    }
    // The painter belongs to the caller, so its brush is put back.
    painter->setBrush(previous);
    return 0;
}

// ================================================================ forwarded to the inner controller
int StepFloat::NumKeys() { return inner ? inner->NumKeys() : 0; }
// An empty slot reports time 0 here, which could also be a real key time; check NumKeys before
// trusting it.
TimeValue StepFloat::GetKeyTime(int index) { return inner ? inner->GetKeyTime(index) : 0; }
int StepFloat::GetKeyIndex(TimeValue t) { return inner ? inner->GetKeyIndex(t) : 0; }
BOOL StepFloat::GetNextKeyTime(TimeValue t, DWORD flags, TimeValue& nt)
{
    return inner ? inner->GetNextKeyTime(t, flags, nt) : FALSE;
}
void StepFloat::CopyKeysFromTime(TimeValue src, TimeValue dst, DWORD flags)
{
    if (inner)
        inner->CopyKeysFromTime(src, dst, flags);
}
void StepFloat::DeleteKeyAtTime(TimeValue t)
{
    if (inner)
        inner->DeleteKeyAtTime(t);
}
BOOL StepFloat::IsKeyAtTime(TimeValue t, DWORD flags) { return inner ? inner->IsKeyAtTime(t, flags) : FALSE; }
int StepFloat::GetKeyTimes(Tab<TimeValue>& times, Interval range, DWORD flags)
{
    return inner ? inner->GetKeyTimes(times, range, flags) : 0;
}
int StepFloat::GetKeySelState(BitArray& sel, Interval range, DWORD flags)
{
    return inner ? inner->GetKeySelState(sel, range, flags) : 0;
}

// NEVER is the empty interval, so a track with no inner controller claims no time at all.
Interval StepFloat::GetTimeRange(DWORD flags) { return inner ? inner->GetTimeRange(flags) : NEVER; }
void StepFloat::EditTimeRange(Interval range, DWORD flags)
{
    if (inner)
        inner->EditTimeRange(range, flags);
}
void StepFloat::DeleteTime(Interval iv, DWORD flags)
{
    if (inner)
        inner->DeleteTime(iv, flags);
}
void StepFloat::ReverseTime(Interval iv, DWORD flags)
{
    if (inner)
        inner->ReverseTime(iv, flags);
}
void StepFloat::ScaleTime(Interval iv, float s)
{
    if (inner)
        inner->ScaleTime(iv, s);
}
void StepFloat::InsertTime(TimeValue ins, TimeValue amount)
{
    if (inner)
        inner->InsertTime(ins, amount);
}
BOOL StepFloat::SupportTimeOperations() { return inner ? inner->SupportTimeOperations() : FALSE; }
void StepFloat::MapKeys(TimeMap* map, DWORD flags)
{
    if (inner)
        inner->MapKeys(map, flags);
}

void StepFloat::DeleteKeys(DWORD flags)
{
    if (inner)
        inner->DeleteKeys(flags);
}
// Indices pass through unchanged, so one taken from GetKeyIndex or IsKeySelected means the same
// key here. Indices held by a caller may no longer match after a deletion.
void StepFloat::DeleteKeyByIndex(int index)
{
    if (inner)
        inner->DeleteKeyByIndex(index);
}
void StepFloat::SelectKeys(TrackHitTab& sel, DWORD flags)
{
    if (inner)
        inner->SelectKeys(sel, flags);
}
void StepFloat::SelectKeyByIndex(int i, BOOL sel)
{
    if (inner)
        inner->SelectKeyByIndex(i, sel);
}
BOOL StepFloat::IsKeySelected(int index) { return inner ? inner->IsKeySelected(index) : FALSE; }
void StepFloat::FlagKey(TrackHitRecord hit)
{
    if (inner)
        inner->FlagKey(hit);
}
int StepFloat::GetFlagKeyIndex() { return inner ? inner->GetFlagKeyIndex() : 0; }
int StepFloat::NumSelKeys() { return inner ? inner->NumSelKeys() : 0; }
void StepFloat::CloneSelectedKeys(BOOL offset)
{
    if (inner)
        inner->CloneSelectedKeys(offset);
}
void StepFloat::AddNewKey(TimeValue t, DWORD flags)
{
    if (inner)
        inner->AddNewKey(t, flags);
}
void StepFloat::MoveKeys(ParamDimensionBase* dim, float delta, DWORD flags)
{
    if (inner)
        inner->MoveKeys(dim, delta, flags);
}
void StepFloat::ScaleKeyValues(ParamDimensionBase* dim, float origin, float scale, DWORD flags)
{
    if (inner)
        inner->ScaleKeyValues(dim, origin, scale, flags);
}
void StepFloat::SelectCurve(BOOL sel)
{
    if (inner)
        inner->SelectCurve(sel);
}
BOOL StepFloat::IsCurveSelected() { return inner ? inner->IsCurveSelected() : FALSE; }
int StepFloat::GetSelKeyCoords(TimeValue& t, float& val, DWORD flags)
{
    return inner ? inner->GetSelKeyCoords(t, val, flags) : 0;
}
void StepFloat::SetSelKeyCoords(TimeValue t, float val, DWORD flags)
{
    if (inner)
        inner->SetSelKeyCoords(t, val, flags);
}

// SetValueLocalTime writes to inner, so any pending value is there too; the query, commit and
// revert must all reach that same object.
BOOL StepFloat::SetKeyBufferPresent() { return inner ? inner->SetKeyBufferPresent() : FALSE; }
void StepFloat::CommitSetKeyBuffer(TimeValue t)
{
    if (inner)
        inner->CommitSetKeyBuffer(t);
}
void StepFloat::RevertSetKeyBuffer()
{
    if (inner)
        inner->RevertSetKeyBuffer();
}

BOOL StepFloat::IsAnimated() { return inner ? inner->IsAnimated() : FALSE; }
BOOL StepFloat::CanCopyTrack(Interval iv, DWORD flags) { return inner ? inner->CanCopyTrack(iv, flags) : FALSE; }
BOOL StepFloat::CanPasteTrack(TrackClipObject* cobj, Interval iv, DWORD flags)
{
    return inner ? inner->CanPasteTrack(cobj, iv, flags) : FALSE;
}
// The clip is made by the inner controller and pasted back through it, so both ends deal with the
// Bezier's own key data.
TrackClipObject* StepFloat::CopyTrack(Interval iv, DWORD flags) { return inner ? inner->CopyTrack(iv, flags) : nullptr; }
void StepFloat::PasteTrack(TrackClipObject* cobj, Interval iv, DWORD flags)
{
    if (inner)
        inner->PasteTrack(cobj, iv, flags);
}
int StepFloat::HitTestTrack(TrackHitTab& hits, Rect& rcHit, Rect& rcTrack, float zoom, int scroll, DWORD flags)
{
    // With no inner controller, TRACK_DORANGE leaves the host to treat the track as a plain range.
    return inner ? inner->HitTestTrack(hits, rcHit, rcTrack, zoom, scroll, flags) : TRACK_DORANGE;
}
int StepFloat::PaintTrack(ParamDimensionBase* dim, HDC hdc, Rect& rcTrack, Rect& rcPaint, float zoom, int scroll,
                          DWORD flags)
{
    return inner ? inner->PaintTrack(dim, hdc, rcTrack, rcPaint, zoom, scroll, flags) : TRACK_DORANGE;
}
int StepFloat::HitTestFCurves(ParamDimensionBase* dim, TrackHitTab& hits, Rect& rcHit, Rect& rcGraph, float tzoom,
                              int tscroll, float vzoom, int vscroll, DWORD flags)
{
    return inner ? inner->HitTestFCurves(dim, hits, rcHit, rcGraph, tzoom, tscroll, vzoom, vscroll, flags)
                 : HITCURVE_NONE;
}
int StepFloat::GetFCurveExtents(ParamDimensionBase* dim, float& min, float& max, DWORD flags)
{
    return inner ? inner->GetFCurveExtents(dim, min, max, flags) : 0;
}

void StepFloat::Copy(Control* from)
{
    // The source is copied into the inner controller, so this object keeps its class and goes on
    // evaluating in steps.
    if (inner)
        inner->Copy(from);
}
void StepFloat::CommitValue(TimeValue t)
{
    if (inner)
        inner->CommitValue(t);
}
void StepFloat::RestoreValue(TimeValue t)
{
    if (inner)
        inner->RestoreValue(t);
}
// The defaults for an empty slot differ on purpose in what they allow: the track is still a
// replaceable leaf, but it cannot be keyed.
BOOL StepFloat::IsLeaf() { return inner ? inner->IsLeaf() : TRUE; }
BOOL StepFloat::IsKeyable() { return inner ? inner->IsKeyable() : FALSE; }
BOOL StepFloat::IsReplaceable() { return inner ? inner->IsReplaceable() : TRUE; }
BOOL StepFloat::CreateLockKey(TimeValue t, int which) { return inner ? inner->CreateLockKey(t, which) : FALSE; }
BOOL StepFloat::CanApplyEaseMultCurves() { return inner ? inner->CanApplyEaseMultCurves() : TRUE; }

// ================================================================ descriptor
namespace {

class StepFloatClassDesc : public Veltrik::RegistryClassDesc {
public:
    StepFloatClassDesc() : RegistryClassDesc(1) {}
    // loading must be passed on, since it decides whether the constructor creates the inner
    // Bezier.
    Animatable* Create(BOOL loading) override { return new StepFloat(loading); }
};

}  // namespace

ClassDesc2* GetStepFloatDesc()
{
    // Built on the first call and shared by later ones, so callers must not delete the returned
    // pointer.
    static StepFloatClassDesc desc;
    return &desc;
}
