// The point helper: a size and display switches in block 0; drawn as cross, box, axis tripod and centre marker.
#include "objects_internal.h"

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/paramblock.h>
#include <orvane/stdobjects.h>

#include <cmath>

namespace {

// Implements a helper object whose look is read from its parameter block each time it is drawn,
// picked or measured. Display and HitTest both run DrawShapes, so the pickable lines are the
// visible ones; each must first set drawSize and the window's transform. GetSize and GetFlag are
// the way to the block, and supply defaults when there is none. The bounding box uses the same
// DrawSize, so it follows the drawing when the size depends on the viewport.
class PointHelpClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    Animatable* Create(BOOL loading) override { return new PointHelpObject(loading); }
    const MCHAR* ClassName() override { return L"Point"; }
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
    Class_ID ClassID() override { return POINTHELP_CLASS_ID; }
    const MCHAR* Category() override { return L"Standard"; }
    const MCHAR* InternalName() override { return L"Point"; }
};

// Function pointers do not convert along with their return types, so this wrapper offers the
// descriptor as a plain ClassDesc*.
ClassDesc* GetPointHelpDescBase() { return GetPointHelpDesc(); }
OrvaneSDK::HostClassRegistration gRegisterPoint(&GetPointHelpDescBase);

// The defaults here, size 20 and the cross alone switched on, are repeated as fallbacks in GetSize
// and GetFlag; change them together.
ParamBlockDesc2 pointHelpPB(
    PBBuilder(0, L"params", 0, GetPointHelpDesc(), P_AUTO_CONSTRUCT)
        .RefNo(0)
        .Param(pointobj_size, L"size", TYPE_WORLD, P_ANIMATABLE | P_RESET_DEFAULT).Default(20.0f).Range(0.0f, 1e30f)
        .Param(pointobj_centermarker, L"centermarker", TYPE_BOOL, P_RESET_DEFAULT).Default(0)
        .Param(pointobj_axistripod, L"axistripod", TYPE_BOOL, P_RESET_DEFAULT).Default(0)
        .Param(pointobj_cross, L"cross", TYPE_BOOL, P_RESET_DEFAULT).Default(1)
        .Param(pointobj_box, L"box", TYPE_BOOL, P_RESET_DEFAULT).Default(0)
        .Param(pointobj_screensize, L"constantscreensize", TYPE_BOOL, P_RESET_DEFAULT).Default(0)
        .Param(pointobj_drawontop, L"drawontop", TYPE_BOOL, P_RESET_DEFAULT).Default(0));

// One click places the helper on the construction plane.
class PointHelpCreateCallBack : public CreateMouseCallBack {
public:
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override
    {
        if (!vpt || !vpt->IsAlive())
            return CREATE_ABORT;
        switch (msg) {
        case MOUSE_FREEMOVE:
            vpt->SnapPreview(m, m, nullptr, SNAP_IN_3D);
            return CREATE_CONTINUE;
        case MOUSE_POINT:
            if (point == 0) {
                // The matrix is cleared before the position is set, so no rotation or scale passed
                // in by the caller survives.
                mat.IdentityMatrix();
                mat.SetTrans(vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D));
                return CREATE_STOP;
            }
            return CREATE_STOP;
        case MOUSE_MOVE:
            return CREATE_CONTINUE;
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
        }
    }
};

}  // namespace

ClassDesc2* GetPointHelpDesc()
{
    // Built on the first call, which matters because pointHelpPB asks for it during static
    // initialisation.
    static PointHelpClassDesc desc;
    return &desc;
}

// ---------------------------------------------------------------- PointHelpObject
PointHelpObject::PointHelpObject(BOOL loading)
{
    // A loading object gets no default block, since one arrives as reference 0. Clone passes TRUE
    // for the same reason and then attaches its cloned block.
    if (!loading)
        GetPointHelpDesc()->MakeAutoParamBlocks(this);
}

PointHelpObject::~PointHelpObject() = default;

ClassDesc2* PointHelpObject::BlockClassDesc() { return GetPointHelpDesc(); }

RefResult PointHelpObject::NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL)
{
    // No invalidation is needed here: the size and switches are read afresh on each use, and
    // drawSize is set again before each drawing.
    return REF_SUCCEED;
}

RefTargetHandle PointHelpObject::Clone(RemapDir& remap)
{
    auto* p = new PointHelpObject(TRUE);
    p->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, p, remap);
    return p;
}

float PointHelpObject::GetSize(TimeValue t, Interval* valid)
{
    float v = 20.0f;
    // The parameter's interval is gathered in a local and then intersected with the caller's, so a
    // caller's interval only shrinks and a null pointer is accepted. Without a block it stays
    // FOREVER and narrows nothing.
    Interval iv = FOREVER;
    if (pblock)
        pblock->GetValue(pointobj_size, t, v, iv);
    if (valid)
        *valid &= iv;
    return v;
}

BOOL PointHelpObject::GetFlag(PointHelperParam which, TimeValue t, Interval* valid)
{
    int v = which == pointobj_cross ? 1 : 0;
    Interval iv = FOREVER;
    if (pblock)
        pblock->GetValue(which, t, v, iv);
    if (valid)
        *valid &= iv;
    return v ? TRUE : FALSE;
}

Interval PointHelpObject::ObjectValidity(TimeValue t)
{
    Interval v = Object::ObjectValidity(t);
    GetSize(t, &v);
    // Relies on the ids from pointobj_centermarker to pointobj_drawontop being consecutive and all
    // switches; a parameter of another kind placed among them would be read as a flag.
    for (int p = pointobj_centermarker; p <= pointobj_drawontop; ++p)
        GetFlag(static_cast<PointHelperParam>(p), t, &v);
    return v;
}

float PointHelpObject::DrawSize(TimeValue t, INode* inode, ViewExp* vpt)
{
    float size = GetSize(t);
    if (vpt && GetFlag(pointobj_screensize, t)) {
        // Constant screen size: `size` is then in 1/360ths of the viewport's width at the pivot.
        const Point3 pivot = OrvaneSDK::NodeObjectTM(inode, t).GetTrans();
        // With size 20, a non-scaling factor of 1 and a viewport 720 units wide at the pivot, the
        // result is 20 * 720 / 360 = 40 world units. Where the view is twice as wide the size
        // doubles too, so the share of the screen stays the same.
        size *= vpt->NonScalingObjectSize() * vpt->GetVPWorldWidth(pivot) / 360.0f;
    }
    return size;
}

void PointHelpObject::DrawShapes(TimeValue t, OrvaneSDK::PrimitiveDrawer& out)
{
    // The caller put the size in drawSize (see Display / HitTest).
    const float s = drawSize;
    // The cross and box reach half the size either side of the origin, while the tripod runs the
    // full size along the positive axes: for 20, from -10 to 10 against 0 to 20.
    const float h = s * 0.5f;
    if (GetFlag(pointobj_cross, t)) {
        const Point3 lines[3][2] = {{{-h, 0, 0}, {h, 0, 0}}, {{0, -h, 0}, {0, h, 0}}, {{0, 0, -h}, {0, 0, h}}};
        for (const auto& l : lines)
            out.Line(l[0], l[1]);
    }
    if (GetFlag(pointobj_box, t)) {
        const Point3 bottom[4] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}};
        const Point3 top[4] = {{-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}};
        out.Polyline(4, bottom, true);
        out.Polyline(4, top, true);
        // Joins corners of equal index, so both arrays must list their corners in the same order.
        for (int i = 0; i < 4; ++i)
            out.Line(bottom[i], top[i]);
    }
    if (GetFlag(pointobj_axistripod, t)) {
        const Point3 axes[3] = {{s, 0, 0}, {0, s, 0}, {0, 0, s}};
        for (const Point3& a : axes)
            out.Line(Point3(0, 0, 0), a);
    }
    if (GetFlag(pointobj_centermarker, t)) {
        out.Marker(Point3(0, 0, 0), X_MRKR);
    }
}

int PointHelpObject::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags)
{
    if (!vpt || !vpt->IsAlive())
        return 0;
    GraphicsWindow* gw = vpt->getGW();
    const DWORD saved = gw->getRndLimits();
    drawSize = DrawSize(t, inode, vpt);
    gw->setTransform(OrvaneSDK::NodeObjectTM(inode, t));
    // Pick mode is cleared so that the primitives are drawn rather than tested. Dropping the depth
    // buffer as well lets the helper show through geometry in front of it. The saved limits go
    // back at the end, so neither change reaches the next object.
    DWORD limits = saved & ~GW_PICK;
    if (GetFlag(pointobj_drawontop, t))
        limits &= ~GW_Z_BUFFER;
    gw->setRndLimits(limits);
    gw->setColor(LINE_COLOR, OrvaneSDK::NodeDrawColor(inode, flags));
    OrvaneSDK::PrimitiveDrawer out(*gw);
    DrawShapes(t, out);
    gw->setRndLimits(saved);
    return 0;
}

int PointHelpObject::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                             ViewExp* vpt)
{
    if (!vpt || !vpt->IsAlive() || !OrvaneSDK::NodePassesHitFlags(inode, flags))
        return 0;
    GraphicsWindow* gw = vpt->getGW();
    // The pass must outlive the drawing and the Hit call below; its destructor puts the render
    // limits back on return.
    OrvaneSDK::PickPass pass(*gw, type, crossing, p);
    drawSize = DrawSize(t, inode, vpt);
    gw->setTransform(OrvaneSDK::NodeObjectTM(inode, t));
    OrvaneSDK::PrimitiveDrawer out(*gw, pass);
    DrawShapes(t, out);
    return out.Hit() ? TRUE : FALSE;
}

void PointHelpObject::Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt)
{
    OrvaneSDK::SnapToPivot(t, inode, snap, p, vpt);
}

void PointHelpObject::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    const float s = DrawSize(t, inode, vpt);
    const float h = s * 0.5f;
    box = Box3(Point3(-h, -h, -h), Point3(h, h, h));
    // The tripod leaves the centred cube, so its far corner is added: for size 20 the box grows
    // from -10..10 to -10..20 on each axis.
    if (GetFlag(pointobj_axistripod, t))
        box += Point3(s, s, s);
}

CreateMouseCallBack* PointHelpObject::GetCreateMouseCallBack()
{
    static PointHelpCreateCallBack cb;
    return &cb;
}
