// The editable-poly object: a polygon mesh as a geometric object of the scene.
#include "objects/objects_internal.h"

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/polymesh.h>

namespace {

// The chunk that holds the mesh.
constexpr USHORT kPolyMeshChunk = 0x0100;

// Describes the object to the host's class directory; Create makes an empty editable poly.
class PolyObjectClassDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    Animatable* Create(BOOL) override { return new PolyObject; }
    const MCHAR* ClassName() override { return L"Editable Poly"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return POLYOBJ_CLASS_ID; }
    const MCHAR* Category() override { return L"Standard"; }
    const MCHAR* InternalName() override { return L"Editable_Poly"; }
};

// HostClassRegistration is given a function that returns ClassDesc*. A pointer to
// GetPolyObjectDesc has another type, because that returns ClassDesc2*, so this wrapper does the
// conversion.
ClassDesc* GetPolyObjectDescBase() { return GetPolyObjectDesc(); }
OrvaneSDK::HostClassRegistration gRegisterPoly(&GetPolyObjectDescBase);

// The edges of every face, as closed polylines.
void DrawEdges(const MNMesh& mesh, OrvaneSDK::PrimitiveDrawer& out)
{
    // One buffer serves all the faces. An edge shared by two visible faces is drawn once for each.
    std::vector<Point3> pts;
    for (int f = 0; f < mesh.FNum(); ++f) {
        const MNFace* face = mesh.F(f);
        if (face->GetFlag(MN_HIDDEN))
            continue;
        pts.clear();
        for (int v : face->vtx)
            pts.push_back(mesh.P(v));
        out.Polyline(static_cast<int>(pts.size()), pts.data(), true);
    }
}

}  // namespace

ClassDesc2* GetPolyObjectDesc()
{
    // Built on the first call, so registration during static initialisation does not depend on the
    // order of the globals.
    static PolyObjectClassDesc desc;
    return &desc;
}

void PolyObject::MeshChanged(PartID parts) { NotifyDependents(FOREVER, parts, REFMSG_CHANGE); }

RefTargetHandle PolyObject::Clone(RemapDir& remap)
{
    auto* p = new PolyObject(mm);
    BaseClone(this, p, remap);
    return p;
}

IOResult PolyObject::Save(ISave* isave)
{
    isave->BeginChunk(kPolyMeshChunk);
    // The result is held back until the chunk has been closed, so a failed write still leaves
    // begin and end paired.
    const IOResult r = mm.Save(isave);
    isave->EndChunk();
    return r;
}

IOResult PolyObject::Load(ILoad* iload)
{
    IOResult r;
    // Chunks with other ids are closed unread, which lets the object skip data it does not know.
    while ((r = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kPolyMeshChunk) {
            r = mm.Load(iload);
            if (r != IO_OK) {
                // The open chunk is closed on the failure path too, to keep the stream's nesting
                // right.
                iload->CloseChunk();
                return r;
            }
        }
        iload->CloseChunk();
    }
    // Running out of chunks is the normal end; other codes are passed on as errors.
    return r == IO_END ? IO_OK : r;
}

int PolyObject::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags)
{
    if (!vpt || !vpt->IsAlive())
        return 0;
    GraphicsWindow* gw = vpt->getGW();
    const DWORD saved = gw->getRndLimits();
    // Only the pick bit is taken away, so this draws instead of testing hits, and the saved limits
    // go back at the end.
    gw->setRndLimits(saved & ~GW_PICK);
    gw->setTransform(OrvaneSDK::NodeObjectTM(inode, t));
    gw->setColor(LINE_COLOR, OrvaneSDK::NodeDrawColor(inode, flags));
    OrvaneSDK::PrimitiveDrawer out(*gw);
    DrawEdges(mm, out);
    gw->setRndLimits(saved);
    return 0;
}

// Runs the same DrawEdges as Display, so the edges that can be hit are those that are drawn, and
// hidden faces are left out of both.
int PolyObject::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt)
{
    if (!vpt || !vpt->IsAlive() || !OrvaneSDK::NodePassesHitFlags(inode, flags))
        return 0;
    GraphicsWindow* gw = vpt->getGW();
    OrvaneSDK::PickPass pass(*gw, type, crossing, p);
    gw->setTransform(OrvaneSDK::NodeObjectTM(inode, t));
    OrvaneSDK::PrimitiveDrawer out(*gw, pass);
    DrawEdges(mm, out);
    return out.Hit() ? TRUE : FALSE;
}

void PolyObject::Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt)
{
    OrvaneSDK::SnapToPivot(t, inode, snap, p, vpt);
}

void PolyObject::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) { box = mm.getBoundingBox(); }

// The transform goes down to the points, so the box fits the transformed mesh and not a
// transformed box.
void PolyObject::GetDeformBBox(TimeValue, Box3& box, Matrix3* tm, BOOL) { box = mm.getBoundingBox(tm); }
