// What a control shape shows beyond its spline, how clicks hit it, and its sub-objects: the tripod's axis labels, the
// IK/FK letters, the translucent selector polygons and the gizmo box; bounding boxes; node and polygon hit tests;
// level 1 "Gizmo" (the gizmo matrix moved, rotated and scaled by the host's sub-object tools) and level 2 "Selector
// Polygon" (polygons of the selector node chosen with the host's sub-object selection); the command modes of the
// edit, and the two selector mesh caches.
#include "helpers/controlshape.h"
#include "helpers/selectorshared.h"

#include "helperdisplay.h"
#include "helpers/controlhelper.h"
#include "helpers/shapecatalog.h"
#include "helpers/shapedraw.h"
#include "maths.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

#include <algorithm>
#include <iterator>

namespace {

// Below this display weight the overlays of a shape on an IK/FK joint collapse to a point.
constexpr float kMinDisplayWeight = 0.1f;

using SelectorShared::CurrentTime;

// A COLORREF keeps red in its lowest byte, then green, then blue. The value 0x000000FF therefore
// becomes (1, 0, 0), and each channel runs from 0 to 1.
Point3 UIColor(int which)
{
    const COLORREF c = GetUIColor(which);
    return Point3(static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                  static_cast<float>((c >> 16) & 0xFF) / 255.0f);
}

// The packing is the same as in UIColor. A null node gives 0xFFFFFF, which is white, so callers
// need not test the node first.
Point3 WireColor(INode* node)
{
    const DWORD c = node ? node->GetWireColor() : 0xFFFFFF;
    return Point3(static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                  static_cast<float>((c >> 16) & 0xFF) / 255.0f);
}

// Both the superclass and the class id have to match. A null controller answers false, so the
// controller of a node can be passed in unchecked.
bool IsIKFKControl(Control* c)
{
    return c && c->SuperClassID() == CTRL_MATRIX3_CLASS_ID && c->ClassID() == kIKFKControlClassID;
}

// The chain has its own class id. DrawIKFKLetters uses this test to see whether it already holds
// the chain or must ask a control for it.
bool IsIKFKChain(Control* c)
{
    return c && c->SuperClassID() == CTRL_MATRIX3_CLASS_ID && c->ClassID() == kIKFKChainClassID;
}

// A given viewport is returned untested, and without a host interface the answer is null. Callers
// therefore check both the pointer and IsAlive before using it.
ViewExp* ViewOrActive(ViewExp* vpt)
{
    if (vpt)
        return vpt;
    Interface* core = GetCOREInterface();
    return core ? &core->GetActiveViewExp() : nullptr;
}

// The axis frames that turn the shape's local Z onto object X (axis 0) or Y (axis 1).
Matrix3 AxisFrame(int axis)
{
    // Rows are the images of the local axes, so row 2 shows where local Z goes: (1, 0, 0) for axis
    // 0 and (0, 1, 0) for axis 1. Both frames are pure rotations without mirroring. Any other axis
    // value leaves the identity, and Z stays Z.
    Matrix3 a(1);
    if (axis == 0) {
        a.SetRow(0, Point3(0.0f, 1.0f, 0.0f));
        a.SetRow(1, Point3(0.0f, 0.0f, 1.0f));
        a.SetRow(2, Point3(1.0f, 0.0f, 0.0f));
    } else if (axis == 1) {
        a.SetRow(0, Point3(-1.0f, 0.0f, 0.0f));
        a.SetRow(1, Point3(0.0f, 0.0f, 1.0f));
        a.SetRow(2, Point3(0.0f, 1.0f, 0.0f));
    }
    a.SetTrans(Point3());
    return a;
}

// ---------------------------------------------------------------- the IK/FK letters, unit outlines
const Point3 kLetterF[] = {
    {-0.1879f, 0.4815f, 0.0f}, {-0.8279f, 0.4815f, 0.0f}, {-0.8279f, 0.1267f, 0.0f}, {-0.2787f, 0.1267f, 0.0f},
    {-0.2787f, -0.0233f, 0.0f}, {-0.8279f, -0.0233f, 0.0f}, {-0.8279f, -0.6316f, 0.0f}, {-0.9969f, -0.6316f, 0.0f},
    {-0.9969f, 0.6315f, 0.0f}, {-0.1879f, 0.6315f, 0.0f},
};
const Point3 kLetterKAfterF[] = {
    {0.9929f, -0.6316f, 0.0f}, {0.775f, -0.6316f, 0.0f}, {0.3019f, -0.0692f, 0.0f}, {0.1754f, -0.2032f, 0.0f},
    {0.1754f, -0.6316f, 0.0f}, {0.0064f, -0.6316f, 0.0f}, {0.0064f, 0.6315f, 0.0f}, {0.1754f, 0.6315f, 0.0f},
    {0.1754f, -0.0261f, 0.0f}, {0.7884f, 0.6315f, 0.0f}, {0.9928f, 0.6315f, 0.0f}, {0.4291f, 0.0377f, 0.0f},
};
const Point3 kLetterI[] = {
    {-0.461f, -0.6316f, 0.0f}, {-0.6328f, -0.6316f, 0.0f}, {-0.6328f, 0.6315f, 0.0f}, {-0.461f, 0.6315f, 0.0f},
};
// This is the K moved left to follow the narrower I. Changing the shape of one K means changing
// the other as well, or the letter would alter when the blend switches.
const Point3 kLetterKAfterI[] = {
    {0.7875f, -0.6316f, 0.0f}, {0.5697f, -0.6316f, 0.0f}, {0.0713f, -0.0692f, 0.0f}, {-0.0552f, -0.2032f, 0.0f},
    {-0.0552f, -0.6316f, 0.0f}, {-0.2242f, -0.6316f, 0.0f}, {-0.2242f, 0.6315f, 0.0f}, {-0.0552f, 0.6315f, 0.0f},
    {-0.0552f, -0.0261f, 0.0f}, {0.5578f, 0.6315f, 0.0f}, {0.7622f, 0.6315f, 0.0f}, {0.1985f, 0.0377f, 0.0f},
};

// N is deduced from the array, so the point count cannot drift from the outline. The points are
// copied first, so the shared constant outlines are not handed to the drawing routine, and the
// TRUE closes the line.
template <std::size_t N>
void DrawLetter(GraphicsWindow* gw, const Point3 (&outline)[N], float size)
{
    Point3 pts[N];
    std::copy(std::begin(outline), std::end(outline), pts);
    DrawScaledPolyline(gw, pts, static_cast<int>(N), size, TRUE);
}

}  // namespace

// ================================================================ editing in the command panel
void ControlShape::BeginEditParams(IObjParam* iparam, ULONG flags, Animatable* prev)
{
    // Without a block there are no rollups to open. EndEditParams makes the same test, so the two
    // calls stay paired.
    if (!pblock)
        return;
    // The interface is stored before the descriptor opens the rollups, so it is already in place
    // while their widgets are being created.
    ip = iparam;
    GetControlShapeDesc()->BeginEditParams(iparam, this, flags, prev);
    // Modes left by an edit that was never closed are dropped first.
    modes.Create(this, iparam);
}

void ControlShape::EndEditParams(IObjParam* iparam, ULONG flags, Animatable* next)
{
    if (!pblock)
        return;
    // The rollups are closed while ip still holds the interface. After that ip is cleared and the
    // command modes, which all objects of the class share, are dropped.
    GetControlShapeDesc()->EndEditParams(iparam, this, flags | 1, next);
    ip = nullptr;
    modes.Drop(iparam);
}

// ================================================================ the display matrix
Matrix3 ControlShape::GetDisplayTM(TimeValue, const Matrix3& objTM, ViewExp* vpt, bool faceCamera)
{
    // The identity keeps callers working on an object that has no parameters yet.
    if (!pblock)
        return Matrix3(1);
    const Matrix3 gizmo = ReadGizmo();
    const int axis = pblock->GetInt(cs_axis, 0);
    vpt = ViewOrActive(vpt);
    Matrix3 tm;
    if (!faceCamera) {
        // With row vectors the left factor acts first. A point goes through the axis frame, then
        // the gizmo, then the node's transform, so changing the axis turns the shape inside its
        // gizmo.
        tm = gizmo * objTM;
        if (axis == 0 || axis == 1)
            tm = AxisFrame(axis) * tm;
    } else {
        // The gizmo's offset is carried through the object transform to find the world position.
        // The rotation of the object is not used in this branch, and neither is the axis
        // parameter.
        Matrix3 placed = objTM;
        placed.PreTranslate(gizmo.GetTrans());
        const Point3 pos = placed.GetTrans();
        // The length of a row is the object's scale along that axis. An object scaled by 2 gives
        // sx = sy = 2, so the facing overlay still grows with its node.
        const float sx = Length(placed.GetRow(0));
        const float sy = Length(placed.GetRow(1));
        // The inverse of the view's affine matrix holds the camera's orientation in the world, and
        // its position is replaced by the shape's own. Without a living viewport the overlay stays
        // aligned to the world.
        tm = vpt && vpt->IsAlive() ? Inverse(vpt->GetAffineTM()) : Matrix3(1);
        tm.SetTrans(pos);
        // The depth factor of 0.001 flattens the overlay against the view plane. It is not zero,
        // which would make the matrix impossible to invert.
        tm.PreScale(Point3(sx, sy, 0.001f), FALSE);
        Matrix3 turn = gizmo;
        // The gizmo's translation is already part of pos, and leaving it in here would move the
        // overlay twice. What remains turns and scales the overlay in its own plane and depth.
        turn.NoTrans();
        tm = turn * tm;
    }
    if (pblock->GetInt(cs_constant_screen_size, 0) && vpt && vpt->IsAlive()) {
        // The view's scale factor is taken at the overlay's own position, so the size on screen
        // does not depend on the distance. A factor of 200 gives k = 1, and a factor of 400 gives
        // k = 2.
        const float k = 0.005f * vpt->GetScreenScaleFactor(tm.GetTrans());
        tm.Scale(Point3(k, k, k), FALSE);
    }
    return tm;
}

// ================================================================ drawing
int ControlShape::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags)
{
    // The spline draws first and its result is what the host gets. The overlays come on top and do
    // not change the answer. They need the block and a living viewport, and the drawing routines
    // rely on this test and do not repeat it.
    const int result = SimpleSpline::Display(t, inode, vpt, flags);
    if (!pblock || !vpt || !vpt->IsAlive())
        return result;
    const int type = pblock->GetInt(cs_type, 0);
    if (type == static_cast<int>(ControlShapeType::AxisTripod))
        DrawAxisLabels(t, inode, vpt);
    else if (type == static_cast<int>(ControlShapeType::IKFK))
        DrawIKFKLetters(t, inode, vpt);
    // The selector and the gizmo box do not depend on the type, so either can appear together with
    // the labels or the letters.
    if (pblock->GetInt(cs_selector_active, 0))
        DrawSelector(t, inode, vpt);
    if (subObjectLevel == 1)
        DrawGizmoBox(t, inode, vpt);
    return result;
}

// The caller must hand the returned limits back to setRndLimits when it has finished drawing, or
// the depth setting changed here would leak into whatever the window draws next.
DWORD ControlShape::SetupOverlay(TimeValue t, INode* inode, ViewExp* vpt, bool faceCamera)
{
    GraphicsWindow* gw = vpt->getGW();
    const Point3 wire = WireColor(inode);
    Matrix3 tm = GetDisplayTM(t, OrvaneSDK::NodeObjectTM(inode, t), vpt, faceCamera);
    Control* ctrl = inode ? inode->GetTMController() : nullptr;
    if (IsIKFKControl(ctrl)) {
        // The overlay fades with the joint by shrinking. A weight of 0.5 draws it at half size,
        // while 0.05 is below the threshold and becomes 0.
        float w = Veltrik::IKFKServices::GetHelperDisplayWeight(ctrl, t);
        if (w < kMinDisplayWeight)
            w = 0.0f;
        tm.Scale(Point3(w, w, w), FALSE);
    }
    const DWORD saved = gw->getRndLimits();
    // Without the depth buffer bit the overlay is not hidden by geometry in front of it. The
    // limits were saved one step earlier, so the caller restores the bit.
    if (pblock->GetInt(cs_draw_on_top, 0))
        gw->setRndLimits(saved & ~GW_Z_BUFFER);
    Interface* core = GetCOREInterface();
    // The order sets the priority: gizmo editing wins over selection, and selection over the wire
    // colour. The level asked for here is the host's, not this object's subObjectLevel. A frozen
    // or dependent node that is not selected matches no branch and keeps the colours the window
    // already has.
    if (core && core->GetSubObjectLevel() == 1) {
        gw->setColor(LINE_COLOR, UIColor(COLOR_SEL_GIZMOS));
    } else if (inode && inode->Selected()) {
        gw->setColor(TEXT_COLOR, UIColor(COLOR_SELECTION));
        gw->setColor(LINE_COLOR, UIColor(COLOR_SELECTION));
    } else if (inode && !inode->IsFrozen() && !inode->Dependent()) {
        gw->setColor(TEXT_COLOR, wire);
        gw->setColor(LINE_COLOR, wire);
    }
    gw->setTransform(tm);
    return saved;
}

void ControlShape::DrawAxisLabels(TimeValue t, INode* inode, ViewExp* vpt)
{
    GraphicsWindow* gw = vpt->getGW();
    const DWORD saved = SetupOverlay(t, inode, vpt, false);
    float width = pblock->GetFloat(cs_width, t);
    float length = pblock->GetFloat(cs_length, t);
    float height = pblock->GetFloat(cs_height, t);
    // With uniform on, the single size replaces all three dimensions, as it does in the gizmo box.
    if (pblock->GetInt(cs_uniform, t))
        width = length = height = pblock->GetFloat(cs_size, t);
    // The labels sit at half of each dimension because the shape is centred on its origin. A width
    // of 10 puts the "x" at 5.
    const Point3 x(0.5f * width, 0.0f, 0.0f);
    const Point3 y(0.0f, 0.5f * length, 0.0f);
    const Point3 z(0.0f, 0.0f, 0.5f * height);
    gw->text(&x, L"x");
    gw->text(&y, L"y");
    gw->text(&z, L"z");
    gw->setRndLimits(saved);
}

void ControlShape::DrawIKFKLetters(TimeValue t, INode* inode, ViewExp* vpt)
{
    GraphicsWindow* gw = vpt->getGW();
    // The letters are set up to face the camera, unlike the axis labels, which stay in the shape's
    // own frame.
    const DWORD saved = SetupOverlay(t, inode, vpt, true);
    Control* ctrl = inode ? inode->GetTMController() : nullptr;
    Control* chain = nullptr;
    // The node may carry the chain itself or a control that belongs to one. With any other
    // controller chain stays null, and the letters read IK.
    if (IsIKFKChain(ctrl))
        chain = ctrl;
    else if (IsIKFKControl(ctrl))
        chain = Veltrik::IKFKServices::GetChain(ctrl);
    bool fk = false;
    if (chain) {
        Interval iv = FOREVER;
        // A blend of exactly 0.5 counts as FK. For example, 0.5 shows FK and 0.51 shows IK.
        fk = Veltrik::IKFKServices::GetIKFKBlend(chain, t, iv) <= 0.5f;
    }
    const float size = pblock->GetFloat(cs_size, t);
    if (fk) {
        DrawLetter(gw, kLetterF, size);
        DrawLetter(gw, kLetterKAfterF, size);
    } else {
        DrawLetter(gw, kLetterI, size);
        DrawLetter(gw, kLetterKAfterI, size);
    }
    gw->setRndLimits(saved);
}

void ControlShape::DrawSelector(TimeValue t, INode* inode, ViewExp* vpt)
{
    GraphicsWindow* gw = vpt->getGW();
    const DWORD saved = SetupOverlay(t, inode, vpt, false);
    INode* sel = GetSelectorNode();
    // The limits have already been changed by SetupOverlay, so this early way out has to restore
    // them too.
    if (!sel) {
        gw->setRndLimits(saved);
        return;
    }
    UpdateSelectorMesh(t);
    // The selector meshes are kept in the object space of the selector node, so its transform
    // replaces the display matrix that SetupOverlay has set.
    gw->setTransform(sel->GetObjectTM(t));
    Material* mtl = gw->getMaterial();
    // The pointer leads to the window's own material. A copy is taken here and written back at the
    // end, so the opacity and colour do not carry over to other objects.
    const Material before = *mtl;
    mtl->shininess = 0.0f;
    // Full self-illumination and no shine give a flat tint that does not depend on the scene's
    // lights.
    mtl->selfIllum = 1.0f;
    gw->setRndLimits(gw->getRndLimits() | GW_TRANSPARENCY | GW_TRANSPARENT_PASS);
    // The host's own colour of the node is its wire colour; the selector may take a colour of its own.
    const Point3 colour =
        pblock->GetInt(cs_selector_use_wire_color, t) ? WireColor(inode) : pblock->GetPoint3(cs_selector_color, t);
    mtl->Kd = colour;
    gw->setColor(FILL_COLOR, colour);
    const float selOpacity = pblock->GetFloat(cs_selector_sel_opacity, t);
    // A hidden selector node shows no surface to pick from, so the whole mesh is drawn faintly
    // during sub-object work. A selected opacity of 0.5 gives 0.15 here.
    if (subObjectLevel > 0 && sel->IsHidden()) {
        mtl->opacity = selOpacity * 0.3f;
        selectorEditMesh.render(gw, mtl, nullptr, 0xFF, 1);
    }
    // This second opacity is for the chosen polygons and follows the selection of the shape's
    // node, not that of the selector node.
    mtl->opacity = (inode && inode->Selected()) ? selOpacity : pblock->GetFloat(cs_selector_unsel_opacity, t);
    selectorMesh.render(gw, mtl, nullptr, 0xFF, 1);
    *mtl = before;
    gw->setRndLimits(saved);
}

void ControlShape::DrawGizmoBox(TimeValue t, INode* inode, ViewExp* vpt)
{
    GraphicsWindow* gw = vpt->getGW();
    const DWORD saved = gw->getRndLimits();
    const Matrix3 objTM = OrvaneSDK::NodeObjectTM(inode, t);
    // The small marker is drawn with the object's transform alone, so it shows the pivot from
    // which the gizmo has been moved. The box that follows uses the display matrix, which includes
    // the gizmo.
    gw->setTransform(objTM);
    gw->setColor(LINE_COLOR, UIColor(COLOR_GIZMOS));
    const Point3 origin;
    gw->marker(&origin, SM_HOLLOW_BOX_MRKR);
    gw->setColor(LINE_COLOR, UIColor(COLOR_SEL_GIZMOS));
    gw->setTransform(GetDisplayTM(t, objTM, vpt, false));

    const float size = pblock->GetFloat(cs_size, t);
    float X = pblock->GetFloat(cs_width, t);
    float Y = pblock->GetFloat(cs_length, t);
    float Z = pblock->GetFloat(cs_height, t);
    // The dimensions chosen here are a starting point, and the switch below adapts them to what
    // each type really uses.
    if (pblock->GetInt(cs_uniform, 0))
        X = Y = Z = size;
    const float warp = pblock->GetFloat(cs_warp_amount, t);
    const int warpAxis = pblock->GetInt(cs_warp_axis, t);
    using T = ControlShapeType;
    // Types that ignore some of the dimensions would otherwise get a box that does not fit them. A
    // new type that is not listed keeps width, length and height as they are.
    switch (static_cast<T>(pblock->GetInt(cs_type, 0))) {
    case T::Circle: case T::CircleHalf: case T::Donut:
        // Warping lifts a round shape out of its plane, so the depth comes from the warp amount.
        // With X = Y = 10 and a warp of 0.5, Z is 20 * 0.5 * 0.25 = 2.5, and without warp the box
        // is flat.
        Z = (X + Y) * warp * 0.25f;
        break;
    case T::CirclePointy: case T::Drop: case T::Star: case T::StarSmooth: case T::Peanut: case T::Gear:
    case T::Character: case T::Eye: case T::Lips: case T::Hand: case T::Foot: case T::Shoe: case T::FourArrows:
    case T::FourTriangles: case T::Face: case T::Nose:
        // These flat outlines are governed by the single size even when uniform is off, and their
        // box has no depth.
        X = Y = size;
        Z = 0.0f;
        break;
    case T::Rectangle:
        if (warpAxis == 0)
            Z = Y;
        else if (warpAxis == 1)
            Z = X;
        else if (warpAxis == 2)
            Z = 0.0f;
        break;
    case T::Triangle:
        Z = 0.0f;
        break;
    case T::Arrow: case T::ArrowDouble: case T::ArrowCircle: case T::ArrowCylinder: case T::ArrowCross:
    case T::ArrowMixed: case T::CrossFlat: case T::FourPyramids: case T::IKFK:
        // These types also use the single size, but their box is a full cube.
        X = Y = Z = size;
        break;
    default:
        break;
    }
    // Halving the sizes centres the box on the display matrix's origin.
    const float x = X * 0.5f, y = Y * 0.5f, z = Z * 0.5f;
    const Point3 bottom[4] = {{-x, -y, -z}, {-x, y, -z}, {x, y, -z}, {x, -y, -z}};
    const Point3 top[4] = {{-x, -y, z}, {-x, y, z}, {x, y, z}, {x, -y, z}};
    gw->polyline(4, bottom, nullptr, TRUE, nullptr);
    gw->polyline(4, top, nullptr, TRUE, nullptr);
    // Corner i of both faces shares its x and y, so joining equal indices gives the four upright
    // edges. The corner order of the two arrays must stay the same.
    for (int i = 0; i < 4; ++i) {
        const Point3 edge[2] = {bottom[i], top[i]};
        gw->polyline(2, edge, nullptr, FALSE, nullptr);
    }
    gw->setRndLimits(saved);
}

// ================================================================ boxes
Box3 ControlShape::GetIKFKBox(TimeValue t)
{
    Box3 box;
    if (!pblock || pblock->GetInt(cs_type, 0) != static_cast<int>(ControlShapeType::IKFK))
        return box;
    // The box is flat and centred. A size of 10 gives -5 to 5 in x and y, with z at 0.
    const float s = pblock->GetFloat(cs_size, t) * 0.5f;
    box += Point3(-s, -s, 0.0f);
    box += Point3(s, s, 0.0f);
    return box;
}

void ControlShape::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    SimpleSpline::GetWorldBoundBox(t, inode, vpt, box);
    if (!pblock)
        return;
    // The selector box is already in world space and can be added as it is, while the letters' box
    // lies in display space and is transformed first.
    if (pblock->GetInt(cs_selector_active, 0))
        box += GetSelectorBox(t);
    const Box3 ikfk = GetIKFKBox(t);
    if (!ikfk.IsEmpty())
        box += ikfk * GetDisplayTM(t, OrvaneSDK::NodeObjectTM(inode, t), vpt, false);
}

void ControlShape::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    SimpleSpline::GetLocalBoundBox(t, inode, vpt, box);
    if (!pblock)
        return;
    const Matrix3 objTM = OrvaneSDK::NodeObjectTM(inode, t);
    // The selector box and the transformed letters' box are in world space, so the inverse object
    // transform brings them back before they join the local box. Empty boxes are left out before
    // they are transformed.
    const Matrix3 inv = Inverse(objTM);
    if (pblock->GetInt(cs_selector_active, 0)) {
        const Box3 sel = GetSelectorBox(t);
        if (!sel.IsEmpty())
            box += sel * inv;
    }
    const Box3 ikfk = GetIKFKBox(t);
    if (!ikfk.IsEmpty())
        box += (ikfk * GetDisplayTM(t, objTM, vpt, false)) * inv;
}

// Snapping is handed to the shared helper routine, and the spline base's own snapping is not
// called.
void ControlShape::Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt)
{
    SnapHelperPivot(t, inode, snap, p, vpt);
}

// ================================================================ the selector meshes
INode* ControlShape::GetSelectorNode() { return pblock ? pblock->GetINode(cs_selector_node, 0) : nullptr; }

bool ControlShape::GetSelectorPolyMesh(TimeValue t, MNMesh& out)
{
    return SelectorShared::SelectorPolyMesh(GetSelectorNode(), t, out);
}

void ControlShape::UpdateSelectorMesh(TimeValue t)
{
    // The cache is reused when nothing has marked it and the time is the same. A new time rebuilds
    // it, because the selector node may be animated.
    if (!selectorMeshDirty && selectorMeshTime == t)
        return;
    // The flag and the time are set before the work, so a node that yields no polygons is not
    // converted again on each redraw at the same time.
    selectorMeshDirty = 0;
    selectorMeshTime = t;
    if (!pblock || !GetSelectorNode()) {
        selectorMesh.ClearAndFree();
        return;
    }
    MNMesh mesh;
    // A node whose object gives no polygons leaves the mesh as it was.
    if (!GetSelectorPolyMesh(t, mesh))
        return;
    // The fresh mesh is cut down to the chosen polygons and pushed out before it replaces the
    // cached one. The polygon numbers of the result therefore no longer match faceSel.
    SelectorShared::KeepChosenFaces(mesh, faceSel, pblock->GetFloat(cs_selector_push_value, 0));
    selectorMesh = std::move(mesh);
}

void ControlShape::UpdateSelectorEditMesh(TimeValue t)
{
    // This cache follows the same rule as the drawn mesh but has its own flag and time, so the two
    // are brought up to date independently.
    if (!selectorEditMeshDirty && selectorEditMeshTime == t)
        return;
    selectorEditMeshDirty = 0;
    selectorEditMeshTime = t;
    if (!pblock || !GetSelectorNode()) {
        selectorEditMesh.ClearAndFree();
        return;
    }
    MNMesh mesh;
    if (!GetSelectorPolyMesh(t, mesh))
        return;
    selectorEditMesh = std::move(mesh);
    // All polygons are kept and not pushed, so their numbers match the bits of faceSel. The
    // selection is applied after the move because it is stored in the mesh's own flags.
    selectorEditMesh.FaceSelect(faceSel);
}

Box3 ControlShape::GetSelectorBox(TimeValue t)
{
    INode* sel = GetSelectorNode();
    if (!pblock || !sel)
        return Box3();
    // The box is measured on the drawn mesh, so it covers the chosen polygons including their
    // push. The node's transform then gives it in world space.
    UpdateSelectorMesh(t);
    const Matrix3 tm = sel->GetObjectTM(t);
    return selectorMesh.getBoundingBox(&tm);
}

void ControlShape::SelectionChanged()
{
    // The drawn mesh contains just the chosen polygons and must be rebuilt. The edit mesh has the
    // same polygons as before, so it is enough to set its flags again.
    selectorMeshDirty = 1;
    if (pblock)
        selectorEditMesh.FaceSelect(faceSel);
    RefreshRollups();
    NotifyDependents(FOREVER, PART_TOPO | PART_GEOM, REFMSG_CHANGE);
}

// ================================================================ hit tests
int ControlShape::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)
{
    // The host's filters are checked first, so a node they rule out costs no geometry test.
    if (inode && (((flags & HIT_SELONLY) && !inode->Selected()) || ((flags & HIT_UNSELONLY) && inode->Selected())))
        return 0;
    // The tests run from the spline over the chosen polygons to the general helper test, and the
    // first hit ends the search.
    if (const int r = SimpleSpline::HitTest(t, inode, type, crossing, flags, p, vpt))
        return r;
    if (!vpt || !vpt->IsAlive() || !p)
        return 0;
    // The chosen polygons pick the shape whether or not the selector is shown.
    if (INode* sel = pblock ? GetSelectorNode() : nullptr) {
        // The update is passed as a callback, which leaves it to the shared routine when to bring
        // the mesh up to date.
        if (const int r = SelectorShared::HitTestSelectorMesh(t, sel, [&] { UpdateSelectorMesh(t); }, selectorMesh,
                                                              type, crossing, flags, p, vpt))
            return r;
    }
    return HitTestHelper(t, inode, type, crossing, flags, p, vpt, this);
}

int ControlShape::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt,
                          ModContext* mc)
{
    if (!pblock || !pblock->GetInt(cs_selector_active, 0) || !vpt || !vpt->IsAlive() || !p)
        return 0;
    INode* sel = GetSelectorNode();
    if (!sel)
        return 0;
    const bool ignoreBackfacing = pblock->GetInt(cs_selector_ignore_backfacing, 0) != 0;
    // Picking polygons needs the edit mesh, since the drawn mesh lacks those not chosen yet and
    // its numbers do not match faceSel.
    return SelectorShared::HitTestSelectorFaces(t, inode, mc, sel, ignoreBackfacing,
                                                [&] { UpdateSelectorEditMesh(t); }, selectorEditMesh, type, crossing,
                                                flags, p, vpt);
}

// ================================================================ sub-object levels
ISubObjType* ControlShape::GetSubObjType(int i) { return SelectorShared::SubObjType(i, subObjectLevel); }

void ControlShape::ActivateSubobjSel(int level, XFormModes& levelModes)
{
    SimpleSpline::ActivateSubobjSel(level, levelModes);
    // The level is stored before the modes are set and the rollups refreshed, so that whatever
    // reads subObjectLevel on the way sees the new one.
    subObjectLevel = level;
    modes.ForLevel(level, levelModes);
    if (level != 2)
        selectorEditMesh.ClearAndFree();
    // After the mesh is freed the flag must be set. Otherwise a later call at the same time would
    // take the empty mesh for a current one.
    selectorEditMeshDirty = 1;
    RefreshRollups();
    // The change concerns selection and display alone, so dependents are not asked to evaluate the
    // geometry again.
    NotifyDependents(FOREVER, PART_SELECT | PART_SUBSEL_TYPE | PART_DISPLAY, REFMSG_CHANGE);
}

// ================================================================ the gizmo
void ControlShape::Move(TimeValue, Matrix3& partm, Matrix3& tmAxis, Point3& val, BOOL)
{
    // The time is not passed on because the gizmo is not animated. Rotate and Scale leave it out
    // in the same way.
    MoveGizmo(partm, tmAxis, val);
}

void ControlShape::Rotate(TimeValue, Matrix3& partm, Matrix3& tmAxis, Quat& val, BOOL)
{
    RotateGizmo(partm, tmAxis, val);
}

void ControlShape::Scale(TimeValue, Matrix3& partm, Matrix3& tmAxis, Point3& val, BOOL)
{
    ScaleGizmo(partm, tmAxis, val);
}

// ================================================================ selection at level 2
bool ControlShape::SelectionEditable()
{
    return subObjectLevel == 2 && pblock && pblock->GetInt(cs_selector_active, 0) != 0;
}

SelectorShared::FaceSelection ControlShape::Faces()
{
    // Both callbacks capture this object: one runs its follow-up work after a change, and the
    // other supplies the number of polygons.
    return {this, faceSel, [this] { SelectionChanged(); },
            [this] {
                // The edit mesh is otherwise built by the first polygon hit test; sizing the selection from a mesh
                // not built yet would throw the chosen polygons away.
                UpdateSelectorEditMesh(CurrentTime());
                return selectorEditMesh.FNum();
            }};
}

void ControlShape::SelectSubComponent(HitRecord* hitRec, BOOL selected, BOOL all, BOOL invert)
{
    // The host may call the selection methods at other levels or with the selector switched off,
    // and then nothing changes.
    if (SelectionEditable())
        Faces().ApplyHits(hitRec, selected, all, invert);
}

void ControlShape::ClearSelection(int)
{
    if (SelectionEditable())
        Faces().Clear();
}

void ControlShape::SelectAll(int)
{
    if (SelectionEditable())
        Faces().SelectAll();
}

void ControlShape::InvertSelection(int selLevel)
{
    if (!SelectionEditable())
        return;
    // A selection of size 0, as SetWeakNode leaves it, has no bits that could be flipped. Its
    // inverse is the choice of all polygons, so SelectAll does the work.
    if (faceSel.GetSize() == 0) {
        SelectAll(selLevel);
        return;
    }
    Faces().Invert();
}

// ================================================================ centres and matrices
void ControlShape::GetSubObjectCenters(SubObjAxisCallback* cb, TimeValue t, INode* node, ModContext*)
{
    if (!pblock || !cb || !node)
        return;
    if (subObjectLevel == 1) {
        // The gizmo's centre is its origin carried into the world by the node's transform. The
        // display matrix is not needed for a position.
        cb->Center((ReadGizmo() * node->GetObjectTM(t)).GetTrans(), 0);
        return;
    }
    INode* sel = GetSelectorNode();
    if (subObjectLevel == 2 && pblock->GetInt(cs_selector_active, 0) && faceSel.GetSize() > 0 && sel) {
        const Box3 box = GetSelectorBox(t);
        // An array can have bits with none of them set, and the box is then empty, so the node's
        // own position serves as the centre. A box from (0, 0, 0) to (10, 4, 2) gives (5, 2, 1).
        cb->Center(box.IsEmpty() ? sel->GetObjectTM(t).GetTrans() : (box.pmin + box.pmax) * 0.5f, 0);
    }
}

void ControlShape::GetSubObjectTMs(SubObjAxisCallback* cb, TimeValue t, INode* node, ModContext*)
{
    if (!pblock || !cb || !node)
        return;
    if (subObjectLevel == 1) {
        // The null viewport makes GetDisplayTM use the active one. The tool's axes thus line up
        // with the drawn gizmo box, including the axis frame.
        cb->TM(GetDisplayTM(t, node->GetObjectTM(t), nullptr, false), 0);
        return;
    }
    INode* sel = GetSelectorNode();
    if (subObjectLevel == 2 && pblock->GetInt(cs_selector_active, 0) && faceSel.GetSize() > 0 && sel) {
        const Box3 box = GetSelectorBox(t);
        // The axes come from the selector node and the position from the box, which keeps the
        // origin equal to the centre reported by GetSubObjectCenters.
        Matrix3 tm = sel->GetObjectTM(t);
        if (!box.IsEmpty())
            tm.SetTrans((box.pmin + box.pmax) * 0.5f);
        cb->TM(tm, 0);
    }
}
