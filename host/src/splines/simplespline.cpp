// The base of procedural spline objects: the interpolation block, the built shape with its validity, drawing, hit
// testing, snapping, bounds and the base's part of the scene file.
#include <orvane/spline.h>

#include "../objects/objects_internal.h"

#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/paramblock.h>

#include <algorithm>
#include <cmath>

namespace {

// The base's chunk: a chunk of chunks, the shape switches inside.
constexpr USHORT kSimpleSplineChunk = 0x3F10;

// ReadyInterpParameterBlock passes the number of rows as a literal 3, so a new row needs that call
// changed as well.
const ParamBlockDescID kInterpDescs[] = {
    {TYPE_INT, nullptr, FALSE, IPB_STEPS},
    {TYPE_BOOL, nullptr, FALSE, IPB_OPTIMIZE},
    {TYPE_BOOL, nullptr, FALSE, IPB_ADAPTIVE},
};
constexpr DWORD kInterpVersion = 1;

// These serve twice: as the first values of a new block, and as the getters' answers while there
// is no block. Both cases therefore give the same shape.
constexpr int kDefaultSteps = 6;
constexpr BOOL kDefaultOptimize = TRUE;
constexpr BOOL kDefaultAdaptive = FALSE;

}  // namespace

// ---------------------------------------------------------------- interpolation block
void SimpleSpline::ReadyInterpParameterBlock()
{
    // A block that is already there keeps its values, so calling this again is harmless to the
    // user's settings.
    if (ipblock)
        return;
    IParamBlock* pb = CreateParameterBlock(kInterpDescs, 3, kInterpVersion);
    {
        // The defaults of a new block are not an edit of the user's.
        OrvaneSDK::HoldSuspend suspend;
        pb->SetValue(IPB_STEPS, 0, kDefaultSteps);
        pb->SetValue(IPB_OPTIMIZE, 0, static_cast<int>(kDefaultOptimize));
        pb->SetValue(IPB_ADAPTIVE, 0, static_cast<int>(kDefaultAdaptive));
    }
    // Slot 0 is the interpolation block; SetReference stores it in ipblock.
    ReplaceReference(0, pb);
}

void SimpleSpline::UnReadyInterpParameterBlock()
{
    if (ipblock)
        DeleteReference(0);
}

void SimpleSpline::SimpleSplineClone(SimpleSpline* to, RemapDir& remap)
{
    if (!to)
        return;
    // The block goes through remap rather than being shared, and a source without one clears the
    // target's slot.
    to->ReplaceReference(0, ipblock ? remap.CloneRef(ipblock) : nullptr);
    to->SetRenderable(GetRenderable());
    to->SetDispRenderMesh(GetDispRenderMesh());
    Interval iv;
    to->SetThickness(0, GetThickness(0, iv));
    to->shape = shape;
    // The copied shape is only a starting value: an empty validity makes the target's next
    // UpdateShape build from its own parameters, unless its keepShape is set.
    to->ivalid = NEVER;
}

int SimpleSpline::GetInterpSteps(TimeValue t, Interval* valid)
{
    int v = kDefaultSteps;
    Interval iv = FOREVER;
    // Without a block v stays at the default and iv at FOREVER, so the caller's interval is not
    // narrowed.
    if (ipblock)
        ipblock->GetValue(IPB_STEPS, t, v, iv);
    if (valid)
        *valid &= iv;
    return v;
}

BOOL SimpleSpline::GetInterpOptimize(TimeValue t, Interval* valid)
{
    int v = kDefaultOptimize;
    Interval iv = FOREVER;
    if (ipblock)
        ipblock->GetValue(IPB_OPTIMIZE, t, v, iv);
    if (valid)
        *valid &= iv;
    return v ? TRUE : FALSE;
}

BOOL SimpleSpline::GetInterpAdaptive(TimeValue t, Interval* valid)
{
    int v = kDefaultAdaptive;
    Interval iv = FOREVER;
    if (ipblock)
        ipblock->GetValue(IPB_ADAPTIVE, t, v, iv);
    if (valid)
        *valid &= iv;
    return v ? TRUE : FALSE;
}

void SimpleSpline::UpdateShape(TimeValue t)
{
    // A shape marked keepShape is never rebuilt here, whatever its validity says; otherwise a
    // build is skipped while t lies inside the interval of the last one.
    if (keepShape || ivalid.InInterval(t))
        return;
    BuildShape(t, shape);
    Interval iv = FOREVER;
    const int steps = GetInterpSteps(t, &iv);
    const BOOL optimize = GetInterpOptimize(t, &iv);
    const BOOL adaptive = GetInterpAdaptive(t, &iv);
    // A negative count is the signal for Spline3D::Polyline to choose the pieces by curvature.
    // Plain counts are therefore held at 0 or more, so that a parameter of -3 does not switch
    // adaptive mode on.
    shape.steps = adaptive ? -1 : std::max(0, steps);
    shape.optimize = optimize;
    shape.InvalidateGeomCache();
    // Intersection can only narrow, so BuildShape has to leave the validity of the geometry itself
    // in ivalid first. The interpolation settings then limit it: geometry valid over 0 to 100 with
    // steps valid over 0 to 40 gives 0 to 40.
    ivalid &= iv;
}

// ---------------------------------------------------------------- references
RefTargetHandle SimpleSpline::GetReference(int i) { return i == 0 ? ipblock : nullptr; }

void SimpleSpline::SetReference(int i, RefTargetHandle rtarg)
{
    // Anything that is not a parameter block, null included, leaves ipblock null, and the getters
    // then fall back to the defaults.
    if (i == 0)
        ipblock = dynamic_cast<IParamBlock*>(rtarg);
}

int SimpleSpline::ReferenceSlotIndex(const RefTargetHandle* slot)
{
    // The address of the member is compared, not the object it points to, so the slot is
    // recognised even while it is null.
    return slot == reinterpret_cast<const RefTargetHandle*>(&ipblock) ? 0 : -1;
}

Animatable* SimpleSpline::SubAnim(int i) { return i == 0 ? ipblock : nullptr; }

WStr SimpleSpline::SubAnimName(int i) { return i == 0 ? WStr(L"Interpolation") : WStr(); }

RefResult SimpleSpline::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL)
{
    // Only the object's own block counts. The shape is not rebuilt at once; the empty validity
    // leaves that to the next UpdateShape, so several edits in a row cost one build.
    if (message == REFMSG_CHANGE && hTarget && hTarget == ipblock) {
        ivalid = NEVER;
        InvalidateGeomCache();
    }
    return REF_SUCCEED;
}

// ---------------------------------------------------------------- scene file
IOResult SimpleSpline::Save(ISave* isave)
{
    isave->BeginChunk(kSimpleSplineChunk);
    // The flags are written inside the base's chunk, which is closed even when saving them failed,
    // so chunk begin and end stay paired.
    const IOResult r = SaveShapeFlags(isave);
    isave->EndChunk();
    return r;
}

IOResult SimpleSpline::Load(ILoad* iload)
{
    IOResult r = iload->OpenChunk();
    if (r == IO_END)
        return IO_OK;  // an object that saved nothing
    if (r != IO_OK)
        return r;
    if (iload->CurChunkID() != kSimpleSplineChunk) {
        // The base's data must come first: a file without it is not one this class wrote.
        iload->CloseChunk();
        return IO_ERROR;
    }
    // Each inner chunk is opened, offered to LoadShapeFlags and closed before the next. The loop
    // normally ends with IO_END, when the outer chunk has no more inner ones.
    while ((r = iload->OpenChunk()) == IO_OK) {
        LoadShapeFlags(iload);
        if ((r = iload->CloseChunk()) != IO_OK)
            return r;
    }
    // Any result other than the plain end is a read error and goes back to the caller; only after
    // a plain end is the outer chunk closed.
    if (r != IO_END)
        return r;
    return iload->CloseChunk();
}

// ---------------------------------------------------------------- viewports
int SimpleSpline::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags)
{
    if (!vpt || !vpt->IsAlive() || !ValidForDisplay(t))
        return 0;
    // The shape must be current before its lines are read, since Polylines knows nothing of time
    // or parameters.
    UpdateShape(t);
    GraphicsWindow* gw = vpt->getGW();
    gw->setTransform(OrvaneSDK::NodeObjectTM(inode, t));
    gw->setColor(LINE_COLOR, OrvaneSDK::NodeDrawColor(inode, flags));
    // The points stay in object space and the window's transform carries them. A closed line does
    // not repeat its first point, so the closed flag is what draws the last edge.
    for (const BezierShape::Line& line : shape.Polylines())
        gw->polyline(static_cast<int>(line.points.size()), line.points.data(), nullptr, line.closed ? TRUE : FALSE,
                     nullptr);
    if ((gw->getRndLimits() & GW_VERT_TICKS) && !gw->InPickMode()) {
        for (int s = 0; s < shape.SplineCount(); ++s) {
            const Spline3D* sp = shape.GetSpline(s);
            for (int k = 0; k < sp->KnotCount(); ++k) {
                const Point3 p = sp->GetKnotPoint(k);
                gw->marker(&p, SM_HOLLOW_BOX_MRKR);
            }
        }
    }
    return 0;
}

int SimpleSpline::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)
{
    if (!vpt || !vpt->IsAlive() || !OrvaneSDK::NodePassesHitFlags(inode, flags) || !ValidForDisplay(t))
        return 0;
    // The same lines are tested as Display draws, so what can be picked matches what is seen. Knot
    // ticks are not tested.
    UpdateShape(t);
    GraphicsWindow* gw = vpt->getGW();
    OrvaneSDK::PickPass pass(*gw, type, crossing, p);
    gw->setTransform(OrvaneSDK::NodeObjectTM(inode, t));
    OrvaneSDK::PrimitiveDrawer out(*gw, pass);
    for (const BezierShape::Line& line : shape.Polylines())
        out.Polyline(static_cast<int>(line.points.size()), line.points.data(), line.closed);
    return out.Hit() ? TRUE : FALSE;
}

void SimpleSpline::Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt)
{
    if (!snap || !p || !vpt || !vpt->IsAlive() || snap->vertPriority <= 0)
        return;
    UpdateShape(t);
    GraphicsWindow* gw = vpt->getGW();
    const Matrix3 tm = OrvaneSDK::NodeObjectTM(inode, t);
    // The knots are carried to world space by hand, because bestWorld needs them there; the window
    // must then add no transform of its own.
    gw->setTransform(Matrix3());
    for (int s = 0; s < shape.SplineCount(); ++s) {
        const Spline3D* sp = shape.GetSpline(s);
        for (int k = 0; k < sp->KnotCount(); ++k) {
            const Point3 world = sp->GetKnotPoint(k) * tm;
            Point3 screen;
            // A point behind the view has no useful screen position, so it is passed over before
            // any distance is measured.
            if (gw->transPoint(&world, &screen) & GW_CLIP_BEHIND)
                continue;
            const float dx = screen.x - static_cast<float>(p->x);
            const float dy = screen.y - static_cast<float>(p->y);
            // The distance is cut to whole pixels, so 5.9 counts as 5 and still passes a strength
            // of 5.
            const int dist = static_cast<int>(std::sqrt(dx * dx + dy * dy));
            if (dist > snap->strength)
                continue;
            // A better (smaller) priority always wins; an equal one only when nearer.
            if (snap->vertPriority < snap->priority ||
                (snap->vertPriority == snap->priority && dist < snap->bestDist)) {
                // The record is updated at once, so later knots compete with this one: at equal
                // priority a knot 3 pixels away replaces one at 5, and a second knot at 3 does not
                // replace the first.
                snap->priority = snap->vertPriority;
                snap->bestDist = dist;
                snap->bestWorld = world;
                snap->bestScreen =
                    IPoint2(static_cast<int>(std::lround(screen.x)), static_cast<int>(std::lround(screen.y)));
            }
        }
    }
}

void SimpleSpline::GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box)
{
    UpdateShape(t);
    box = shape.GetBoundingBox();
}

void SimpleSpline::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box)
{
    UpdateShape(t);
    const Matrix3 tm = OrvaneSDK::NodeObjectTM(inode, t);
    // The transform goes into the bounds calculation rather than onto a finished box, so a rotated
    // curve gets a box fitted to its world position instead of a box around a turned box.
    box = shape.GetBoundingBox(&tm);
}

// ---------------------------------------------------------------- object
ObjectState SimpleSpline::Eval(TimeValue t)
{
    UpdateShape(t);
    return ObjectState(this);
}

Interval SimpleSpline::ObjectValidity(TimeValue t)
{
    // ivalid describes the last build, so the shape is brought to time t before the interval is
    // read.
    UpdateShape(t);
    return ivalid & Object::ObjectValidity(t);
}

// ---------------------------------------------------------------- points
int SimpleSpline::NumPoints() { return shape.NumPoints(); }

Point3 SimpleSpline::GetPoint(int i) { return shape.GetPoint(i); }

// The point is written into the built shape only. Unless keepShape is set, the next rebuild
// replaces it.
void SimpleSpline::SetPoint(int i, const Point3& p) { shape.SetPoint(i, p); }

Object* SimpleSpline::MakeShallowCopy(ChannelMask channels)
{
    Object* copy = ShapeObject::MakeShallowCopy(channels);
    if (auto* s = dynamic_cast<SimpleSpline*>(copy)) {
        s->shape = shape;
        s->ivalid = ivalid;
        // The copy carries finished geometry with the validity it had. Blocking rebuilds keeps
        // points changed on the copy through SetPoint from being overwritten by BuildShape.
        s->keepShape = true;
    }
    return copy;
}
