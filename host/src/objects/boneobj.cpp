// The bone object: a tapered wire box along +X with optional fins; deformable through its mesh corners.
#include "objects_internal.h"

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/paramblock.h>
#include <orvane/stdobjects.h>

#include <cmath>

namespace {

// Create hands its loading flag to the constructor, which builds the default parameter block when
// the flag is false.
class BoneObjClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    Animatable* Create(BOOL loading) override { return new BoneObj(loading); }
    const MCHAR* ClassName() override { return L"Bone"; }
    SClass_ID SuperClassID() override { return BONE_CLASS_ID; }
    Class_ID ClassID() override { return BONEOBJ_CLASS_ID; }
    const MCHAR* Category() override { return L"Bones"; }
    const MCHAR* InternalName() override { return L"BoneGeometry"; }
};

// A pointer to a function returning ClassDesc2* does not convert to one returning ClassDesc*, so
// the registration below gets this wrapper.
ClassDesc* GetBoneObjDescBase() { return GetBoneObjDesc(); }
OrvaneSDK::HostClassRegistration gRegisterBone(&GetBoneObjDescBase);

// Fin sizes and tapers (percent of the length) share their defaults.
PBBuilder& Fin(PBBuilder& b, int on, const MCHAR* name)
{
    // The joined names are temporaries that last to the end of the return statement, long enough
    // for the whole chain but no longer. The ids on + 1, on + 2 and on + 3 must stay size, start
    // taper and end taper, because BuildMesh reads them by the same offsets.
    const WStr n(name);
    return b.Param(on, n.c_str(), TYPE_BOOL, P_RESET_DEFAULT).Default(0)
        .Param(on + 1, (n + L"size").c_str(), TYPE_WORLD, P_ANIMATABLE | P_RESET_DEFAULT).Default(2.0f)
        .Range(0.0f, 1e30f)
        .Param(on + 2, (n + L"starttaper").c_str(), TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT).Default(10.0f)
        .Range(0.0f, 100.0f)
        .Param(on + 3, (n + L"endtaper").c_str(), TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT).Default(10.0f)
        .Range(0.0f, 100.0f);
}

PBBuilder BonePBBuilder()
{
    // Runs during static initialization of bonePB. GetBoneObjDesc keeps its descriptor in a
    // function-local static, so it is constructed by this call if nothing asked for it earlier.
    PBBuilder b(0, L"params", 0, GetBoneObjDesc(), P_AUTO_CONSTRUCT);
    b.RefNo(0)
        .Param(boneobj_width, L"width", TYPE_WORLD, P_ANIMATABLE | P_RESET_DEFAULT).Default(4.0f).Range(0.0f, 1e30f)
        .Param(boneobj_height, L"height", TYPE_WORLD, P_ANIMATABLE | P_RESET_DEFAULT).Default(4.0f)
        .Range(0.0f, 1e30f)
        .Param(boneobj_taper, L"taper", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT).Default(90.0f)
        .Range(-100.0f, 100.0f)
        .Param(boneobj_length, L"length", TYPE_WORLD, P_ANIMATABLE | P_RESET_DEFAULT).Default(10.0f)
        .Range(0.0f, 1e30f);
    Fin(b, boneobj_sidefins, L"sidefins");
    Fin(b, boneobj_frontfin, L"frontfin");
    Fin(b, boneobj_backfin, L"backfin");
    b.Param(boneobj_genmap, L"genmap", TYPE_BOOL, P_RESET_DEFAULT).Default(0);
    return b;
}

ParamBlockDesc2 bonePB(BonePBBuilder());

// Two clicks: the first fixes the start, the second the end; moves in between drag the end.
class BoneCreateCallBack : public CreateMouseCallBack {
public:
    // Not owned. GetCreateMouseCallBack sets it and the bone's destructor clears it, so a bone
    // deleted in the middle of creation makes proc abort.
    BoneObj* ob = nullptr;

    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override
    {
        if (!vpt || !vpt->IsAlive() || !ob)
            return CREATE_ABORT;
        switch (msg) {
        case MOUSE_FREEMOVE:
            vpt->SnapPreview(m, m, nullptr, SNAP_IN_3D);
            return CREATE_CONTINUE;
        case MOUSE_POINT:
        case MOUSE_MOVE: {
            const Point3 p = vpt->SnapPoint(m, m, nullptr, SNAP_IN_3D);
            if (point == 0) {
                start = p;
                mat.IdentityMatrix();
                mat.SetTrans(start);
                SetLength(0.0f);
                return CREATE_CONTINUE;
            }
            // The final click aims too, so the length and matrix belong to the clicked point and
            // not to the last mouse move.
            Aim(mat, p);
            if (msg == MOUSE_POINT)
                // A bone of no length is no bone.
                return Length(p) > 1e-6f ? CREATE_STOP : CREATE_ABORT;
            return CREATE_CONTINUE;
        }
        case MOUSE_ABORT:
            return CREATE_ABORT;
        default:
            return CREATE_CONTINUE;
        }
    }

private:
    float Length(const Point3& p) const { return ::Length(p - start); }

    void SetLength(float len)
    {
        if (ob->pblock)
            ob->pblock->SetValue(boneobj_length, 0, len);
    }

    // The bone's X axis from the start toward p; Z stays the plane's normal where it can.
    void Aim(Matrix3& mat, const Point3& p)
    {
        const Point3 d = p - start;
        const float len = ::Length(d);
        SetLength(len);
        mat.IdentityMatrix();
        if (len > 1e-6f) {
            const Point3 x = d / len;
            Point3 up(0, 0, 1);
            // Close to vertical, the cross product with Z nearly vanishes and gives no usable
            // direction, so Y takes over. For d = (0, 0, 5), x is (0, 0, 1), y becomes (1, 0, 0)
            // and z becomes (0, 1, 0).
            if (std::fabs(DotProd(x, up)) > 0.999f)
                up = Point3(0, 1, 0);
            // up and x need not be perpendicular, so y is normalized; z is then a unit vector
            // already. For d = (3, 4, 0): x = (0.6, 0.8, 0), y = (-0.8, 0.6, 0), z = (0, 0, 1).
            const Point3 y = Normalize(CrossProd(up, x));
            const Point3 z = CrossProd(x, y);
            mat.SetRow(0, x);
            mat.SetRow(1, y);
            mat.SetRow(2, z);
        }
        mat.SetTrans(start);
    }

    Point3 start;
};

// One callback serves all bones, so its ob and start describe a single creation at a time.
BoneCreateCallBack& CreateCallBack()
{
    static BoneCreateCallBack cb;
    return cb;
}

}  // namespace

ClassDesc2* GetBoneObjDesc()
{
    static BoneObjClassDesc desc;
    return &desc;
}

// ---------------------------------------------------------------- BoneObj
BoneObj::BoneObj(BOOL loading)
{
    // Clone and MakeShallowCopy pass TRUE to skip this: a clone receives a cloned block, and a
    // pipeline copy goes without one.
    if (!loading)
        GetBoneObjDesc()->MakeAutoParamBlocks(this);
}

BoneObj::~BoneObj()
{
    if (CreateCallBack().ob == this)
        CreateCallBack().ob = nullptr;
}

ClassDesc2* BoneObj::BlockClassDesc() { return GetBoneObjDesc(); }

RefResult BoneObj::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID& partID, RefMessage message,
                                    BOOL)
{
    // Emptying meshValid makes the next BuildMesh start over. Topology is reported along with
    // geometry because switching a fin changes the number of points and edges.
    if (message == REFMSG_CHANGE && hTarget == pblock) {
        meshValid = NEVER;
        partID |= PART_GEOM | PART_TOPO;
    }
    return REF_SUCCEED;
}

RefTargetHandle BoneObj::Clone(RemapDir& remap)
{
    auto* b = new BoneObj(TRUE);
    b->ReplaceReference(0, remap.CloneRef(pblock));
    // BuildMesh does nothing on a frozen bone, so its mesh has to be copied here; an unfrozen
    // clone can build its own from the cloned parameters.
    if (frozenMesh) {
        b->points = points;
        b->edges = edges;
        b->meshValid = meshValid;
        b->frozenMesh = true;
    }
    BaseClone(this, b, remap);
    return b;
}

// Falls back to the descriptor's default when there is no block or the read fails. The parameter's
// interval is intersected into valid, so a caller can pass one interval through several reads: 0
// to 100 and then 50 to 200 leaves 50 to 100.
float BoneObj::GetFloatParam(BoneObjParam which, TimeValue t, Interval* valid)
{
    float v = 0.0f;
    Interval iv = FOREVER;
    if (!pblock || !pblock->GetValue(which, t, v, iv)) {
        const ParamDef& def = bonePB.GetParamDef(which);
        v = def.ID == which ? def.def.f : 0.0f;
    }
    if (valid)
        *valid &= iv;
    return v;
}

// Without a block this gives FALSE, which matches the default of the switches.
BOOL BoneObj::GetBoolParam(BoneObjParam which, TimeValue t, Interval* valid)
{
    int v = 0;
    Interval iv = FOREVER;
    if (pblock)
        pblock->GetValue(which, t, v, iv);
    if (valid)
        *valid &= iv;
    return v ? TRUE : FALSE;
}

// Rebuilds points and edges unless the mesh is frozen or already holds for t. Each parameter read
// narrows valid, which ends up as the interval of the new mesh.
void BoneObj::BuildMesh(TimeValue t)
{
    if (frozenMesh || meshValid.InInterval(t))
        return;
    Interval valid = FOREVER;
    const float w = GetFloatParam(boneobj_width, t, &valid) * 0.5f;
    const float h = GetFloatParam(boneobj_height, t, &valid) * 0.5f;
    const float len = GetFloatParam(boneobj_length, t, &valid);
    // Taper 90 gives a tip scale of 0.1, so a half width of 2 shrinks to 0.2. Taper 0 keeps the
    // section, and -100 doubles it.
    const float tip = 1.0f - GetFloatParam(boneobj_taper, t, &valid) / 100.0f;

    points.clear();
    edges.clear();
    // The body: the start section at x = 0, the tip section at x = len, scaled by (1 - taper).
    const float ys[4] = {-1, 1, 1, -1};
    const float zs[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i)
        points.emplace_back(0.0f, ys[i] * w, zs[i] * h);
    for (int i = 0; i < 4; ++i)
        points.emplace_back(len, ys[i] * w * tip, zs[i] * h * tip);
    // Corners 0 to 3 are the start section and 4 to 7 the tip. Each pass adds a start side, a tip
    // side and the long edge between them; for i = 3 these are 3-0, 7-4 and 3-7.
    for (int i = 0; i < 4; ++i) {
        edges.emplace_back(i, (i + 1) % 4);
        edges.emplace_back(4 + i, 4 + (i + 1) % 4);
        edges.emplace_back(i, 4 + i);
    }

    // Fins: a quad on the surface (dir: the side it stands out of) from the start to the end of the bone, its
    // outer edge `size` further out and shortened by the start and end tapers.
    auto fin = [&](BoneObjParam on, const Point3& dir, float half) {
        // The switch narrows valid even when the fin is off; size and tapers count only for a fin
        // that is on.
        if (!GetBoolParam(on, t, &valid))
            return;
        const float size = GetFloatParam(static_cast<BoneObjParam>(on + 1), t, &valid);
        const float st = GetFloatParam(static_cast<BoneObjParam>(on + 2), t, &valid) / 100.0f;
        const float et = GetFloatParam(static_cast<BoneObjParam>(on + 3), t, &valid) / 100.0f;
        const float x0 = len * st;
        const float x1 = len * (1.0f - et);
        const int base = static_cast<int>(points.size());
        points.push_back(dir * half);
        // The body's surface at fraction f of the length lies at half * (1 + (tip - 1) * f), and
        // the outer corners stand size beyond it. With length 10, half 2, tip 0.1, size 2 and both
        // tapers 10%, they are at x = 1, 3.82 out, and x = 9, 2.38 out.
        points.push_back(Point3(x0, 0, 0) + dir * (half * (1.0f + (tip - 1.0f) * st) + size));
        points.push_back(Point3(x1, 0, 0) + dir * (half * (1.0f + (tip - 1.0f) * (1.0f - et)) + size));
        points.push_back(Point3(len, 0, 0) + dir * (half * tip));
        // Three edges suffice: the fourth side would run along the body's surface.
        edges.emplace_back(base, base + 1);
        edges.emplace_back(base + 1, base + 2);
        edges.emplace_back(base + 2, base + 3);
    };
    fin(boneobj_sidefins, Point3(0, 1, 0), w);
    fin(boneobj_sidefins, Point3(0, -1, 0), w);
    fin(boneobj_frontfin, Point3(0, 0, 1), h);
    fin(boneobj_backfin, Point3(0, 0, -1), h);

    // If the combined interval misses t, the mesh counts for that instant alone.
    meshValid = valid.InInterval(t) ? valid : Interval(t, t);
    // The channels stay FOREVER here because meshValid carries the real interval: ObjectValidity
    // intersects it, and MakeShallowCopy writes it into the copy's channels.
    SetChannelValidity(GEOM_CHAN_NUM, FOREVER);
    SetChannelValidity(TOPO_CHAN_NUM, FOREVER);
}

// Returns the bone itself, not a copy. A derived object makes its own working copy before a
// modifier changes channels.
ObjectState BoneObj::Eval(TimeValue t)
{
    BuildMesh(t);
    return ObjectState(this);
}

Interval BoneObj::ObjectValidity(TimeValue t)
{
    Interval v = Object::ObjectValidity(t);
    // A frozen copy goes by its channel intervals alone, which the modifier stack narrows further.
    if (!frozenMesh) {
        BuildMesh(t);
        v &= meshValid;
    }
    return v;
}

int BoneObj::NumPoints()
{
    // With no valid mesh and no time given, the bone is built for time 0; otherwise the count is
    // that of the last build.
    if (!frozenMesh && meshValid.Empty())
        BuildMesh(0);
    return static_cast<int>(points.size());
}

Point3 BoneObj::GetPoint(int i)
{
    return i >= 0 && i < NumPoints() ? points[static_cast<size_t>(i)] : Point3();
}

// On an unfrozen bone the moved point lasts until the next rebuild, since meshValid is left alone.
// A frozen copy keeps it.
void BoneObj::SetPoint(int i, const Point3& p)
{
    if (i >= 0 && i < NumPoints())
        points[static_cast<size_t>(i)] = p;
}

Object* BoneObj::MakeShallowCopy(ChannelMask)
{
    // The pipeline copy keeps the mesh only: it needs no parameters of its own.
    auto* b = new BoneObj(TRUE);
    b->points = points;
    b->edges = edges;
    b->meshValid = meshValid;
    // Without this, BuildMesh could replace the copied points with a bone made from default
    // parameters, as the copy has no block.
    b->frozenMesh = true;
    for (int c = 0; c < NUM_OBJ_CHANS; ++c)
        b->SetChannelValidity(c, ChannelValidity(0, c));
    b->UpdateValidity(GEOM_CHAN_NUM, meshValid);
    b->UpdateValidity(TOPO_CHAN_NUM, meshValid);
    return b;
}

void BoneObj::DrawMesh(OrvaneSDK::PrimitiveDrawer& out)
{
    for (const auto& [a, b] : edges) {
        if (a < 0 || b < 0 || a >= static_cast<int>(points.size()) || b >= static_cast<int>(points.size()))
            continue;
        out.Line(points[static_cast<size_t>(a)], points[static_cast<size_t>(b)]);
    }
}

int BoneObj::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags)
{
    if (!vpt || !vpt->IsAlive())
        return 0;
    BuildMesh(t);
    GraphicsWindow* gw = vpt->getGW();
    const DWORD saved = gw->getRndLimits();
    // Picking is switched off while drawing, and the saved limits are put back afterwards.
    gw->setRndLimits(saved & ~GW_PICK);
    gw->setTransform(OrvaneSDK::NodeObjectTM(inode, t));
    gw->setColor(LINE_COLOR, OrvaneSDK::NodeDrawColor(inode, flags));
    OrvaneSDK::PrimitiveDrawer out(*gw);
    DrawMesh(out);
    gw->setRndLimits(saved);
    return 0;
}

int BoneObj::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)
{
    if (!vpt || !vpt->IsAlive() || !OrvaneSDK::NodePassesHitFlags(inode, flags))
        return 0;
    BuildMesh(t);
    GraphicsWindow* gw = vpt->getGW();
    OrvaneSDK::PickPass pass(*gw, type, crossing, p);
    gw->setTransform(OrvaneSDK::NodeObjectTM(inode, t));
    OrvaneSDK::PrimitiveDrawer out(*gw, pass);
    // Picking runs through the same DrawMesh as Display, so the lines tested are the lines drawn.
    DrawMesh(out);
    return out.Hit() ? TRUE : FALSE;
}

void BoneObj::Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt)
{
    OrvaneSDK::SnapToPivot(t, inode, snap, p, vpt);
}

void BoneObj::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    BuildMesh(t);
    box.Init();
    // Fin corners are among the points, so fins enlarge the box.
    for (const Point3& p : points)
        box += p;
}

CreateMouseCallBack* BoneObj::GetCreateMouseCallBack()
{
    // Asking for the callback on another bone redirects the shared one to it.
    CreateCallBack().ob = this;
    return &CreateCallBack();
}
