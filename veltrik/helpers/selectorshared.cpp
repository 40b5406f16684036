/*
 * Does the mesh, matrix and selection work behind a selector node and its gizmo. SelectorPolyMesh
 * copies out the node's polygons, KeepChosenFaces cuts a mesh down to the chosen ones, and the two
 * hit tests pick on a mesh that their update callback has just prepared. Face indices logged by
 * HitTestSelectorFaces come back as hit records to ApplyFaceHits, which turns them into selection
 * bits. FaceSelection wraps such edits in a fixed order: record for undo, change the bits, then
 * call changed. The gizmo functions are pure matrix calculations that return a new matrix.
 */
#include "helpers/selectorshared.h"

#include "helperdisplay.h"
#include "maths.h"
#include "stringtable.h"

#include <orvane/core.h>
#include <orvane/node.h>

namespace SelectorShared {

TimeValue CurrentTime()
{
    Interface* core = GetCOREInterface();
    return core ? core->GetTime() : 0;
}

bool SelectorPolyMesh(INode* sel, TimeValue t, MNMesh& out)
{
    if (!sel)
        return false;
    Object* obj = sel->EvalWorldState(t, TRUE).obj;
    if (!obj || !obj->CanConvertToType(polyObjectClassID))
        return false;
    // Conversion may return the object itself or a new temporary. The mesh is copied out first,
    // and then only a temporary is deleted, since the original still belongs to the node's
    // pipeline. When the result is false, out is left as it was.
    Object* converted = obj->ConvertToType(t, polyObjectClassID);
    auto* poly = dynamic_cast<PolyObject*>(converted);
    if (poly)
        out = poly->mm;
    if (converted && converted != obj)
        converted->DeleteThis();
    return poly != nullptr;
}

ISubObjType* SubObjType(int i, int subObjectLevel)
{
    static GenSubObjType gizmo(L"", L"");
    static GenSubObjType polygon(L"", L"CommandPanel/Modify/ModifierStack/PloygonStack");
    static bool named = false;
    // The names are loaded on the first call and kept. Both objects are static and shared by all
    // callers, so the returned pointers must not be freed.
    if (!named) {
        named = true;
        const MCHAR* g = GetString(432);
        gizmo.SetName(g ? g : L"");
        const MCHAR* s = GetString(308);
        polygon.SetName(s ? s : L"");
    }
    // Levels count from 1 and types from 0: level 2 gives type 1, the polygons. Level 0 gives -1
    // again, which matches neither type and returns null.
    if (i == -1)
        i = subObjectLevel - 1;
    if (i == 0)
        return &gizmo;
    if (i == 1)
        return &polygon;
    return nullptr;
}

Matrix3 MovedGizmo(const Matrix3& gizmo, const Matrix3& partm, const Matrix3& tmAxis, const Point3& val)
{
    // Takes the gizmo into the space of the tool's axes, moves it there and brings it back, so val
    // counts along those axes. If partm equals tmAxis the frame is the identity, and a gizmo at
    // (1, 2, 3) moved by (5, 0, 0) ends at (6, 2, 3).
    const Matrix3 frame = partm * Inverse(tmAxis);
    Matrix3 g = gizmo * frame;
    g.Translate(val);
    return g * Inverse(frame);
}

Matrix3 RotatedGizmo(const Matrix3& gizmo, const Matrix3& partm, const Matrix3& tmAxis, const Quat& val,
                     bool faceCamera)
{
    // Multiplying on the left turns the gizmo about its own origin, so its position stays put. The
    // other branch turns it about the origin of the tool's axes, which can also move it.
    if (faceCamera)
        return QuatToTM(val) * gizmo;
    const Matrix3 frame = partm * Inverse(tmAxis);
    return gizmo * frame * QuatToTM(val) * Inverse(frame);
}

Matrix3 ScaledGizmo(const Matrix3& gizmo, const Matrix3& partm, const Matrix3& tmAxis, const Point3& val,
                    bool faceCamera)
{
    Matrix3 g = gizmo;
    if (faceCamera) {
        // Scales along the gizmo's own axes; the branch below scales along the tool's axes
        // instead.
        g.PreScale(val, FALSE);
        return g;
    }
    const Matrix3 frame = partm * Inverse(tmAxis);
    g = g * frame;
    g.Scale(val, FALSE);
    return g * Inverse(frame);
}

Matrix3 GizmoWithRotation(Matrix3 gizmo, const Quat& q)
{
    SetTMRotation(q, gizmo);
    return gizmo;
}

Matrix3 GizmoWithScale(Matrix3 gizmo, const Point3& s)
{
    // PreScale multiplies whatever the rows hold, so the matrix is orthogonalised beforehand to
    // keep s from landing on top of the old scale and skew.
    gizmo.Orthogonalize();
    gizmo.PreScale(s, FALSE);
    return gizmo;
}

int HitTestSelectorMesh(TimeValue t, INode* sel, const std::function<void()>& update, MNMesh& mesh, int type,
                        int crossing, int flags, IPoint2* p, ViewExp* vpt)
{
    GraphicsWindow* gw = vpt->getGW();
    HitRegion hr;
    MakeHitRegion(hr, type, crossing, 4, p);
    // The limits belong to the viewport's window, which drawing uses too, so they are changed for
    // the pick only and put back before returning.
    const DWORD saved = gw->getRndLimits();
    gw->setRndLimits((saved & ~GW_ILLUM) | GW_PICK);
    gw->setHitRegion(&hr);
    gw->clearHitCode();
    gw->setTransform(sel->GetObjectTM(t));
    // Must come before the test, because mesh is a reference to what this callback prepares.
    update();
    const int r = mesh.select(gw, gw->getMaterial(), &hr, (flags & HIT_ABORTONHIT) ? TRUE : FALSE, 1);
    gw->setRndLimits(saved);
    return r;
}

int HitTestSelectorFaces(TimeValue t, INode* inode, ModContext* mc, INode* sel, bool ignoreBackfacing,
                         const std::function<void()>& update, MNMesh& mesh, int type, int crossing, int flags,
                         IPoint2* p, ViewExp* vpt)
{
    GraphicsWindow* gw = vpt->getGW();
    HitRegion hr;
    MakeHitRegion(hr, type, crossing, 4, p);
    const DWORD saved = gw->getRndLimits();
    DWORD limits = (saved & ~GW_ILLUM) | GW_PICK;
    // The culling bit is set or cleared outright, so the viewport's own setting has no say in
    // which polygons can be picked.
    limits = ignoreBackfacing ? (limits | GW_BACKCULL) : (limits & ~GW_BACKCULL);
    gw->setRndLimits(limits);
    gw->setHitRegion(&hr);
    gw->clearHitCode();
    gw->setTransform(sel->GetObjectTM(t));
    update();
    SubObjHitList hits;
    const int r =
        mesh.SubObjectHitTest(gw, gw->getMaterial(), &hr, static_cast<DWORD>(flags) | SUBHIT_MNFACES, hits, 1);
    // Hits are logged for inode, the object being edited, although the transform came from sel.
    // The polygon index travels as the hit info that ApplyFaceHits reads back.
    for (const MeshSubHitRec& h : hits)
        vpt->LogHit(inode, mc, h.dist, static_cast<ULONG>(h.index), nullptr);
    gw->setRndLimits(saved);
    return r;
}

void KeepChosenFaces(MNMesh& mesh, const BitArray& faceSel, float push)
{
    // The flag marks polygons to delete, and it is written for each one so that old flags cannot
    // matter. Polygons past the end of faceSel count as not chosen: with two bits {1, 0} and four
    // polygons, only polygon 0 stays.
    for (int f = 0; f < mesh.FNum(); ++f) {
        const bool chosen = f < faceSel.GetSize() && faceSel[f];
        mesh.F(f)->SetFlag(MN_USER, !chosen);
    }
    mesh.DeleteFlaggedFaces(MN_USER);
    if (push > 0.0f)
        for (int v = 0; v < mesh.VNum(); ++v)
            mesh.SetP(v, mesh.P(v) + mesh.GetVertexNormal(v) * push);
}

void ApplyFaceHits(BitArray& faceSel, HitRecord* hitRec, BOOL selected, BOOL all, BOOL invert)
{
    for (HitRecord* h = hitRec; h; h = h->Next()) {
        const auto face = static_cast<long long>(h->hitInfo);
        if (face >= 0 && face < kMaxSelectorFaceIndex) {
            const int f = static_cast<int>(face);
            // Grows the array while keeping the old bits: a hit on polygon 10 with 4 bits makes it
            // 11 long. The range check above bounds this growth.
            if (f >= faceSel.GetSize())
                faceSel.SetSize(f + 1, 1);
            // When invert is set, selected is ignored.
            faceSel.Set(f, invert ? !faceSel[f] : selected != FALSE);
        }
        if (!all)
            break;
    }
}

void InvertFaces(BitArray& faceSel, int faces)
{
    // Fits the bits to the mesh first, dropping any past its end. With 4 polygons and {0, 1}
    // chosen the result is {2, 3}; with all 4 chosen nothing is left and the array shrinks to size
    // 0.
    faceSel.SetSize(faces, 1);
    for (int i = 0; i < faces; ++i)
        faceSel.Set(i, !faceSel[i]);
    if (!faceSel.AnyBitSet())
        faceSel.SetSize(0);
}

// ---------------------------------------------------------------- the face selection and its undo record
FaceSelRestore::FaceSelRestore(ReferenceTarget* owner, BitArray& selection, std::function<void()> onChange)
    : undo(selection), sel(selection), changed(std::move(onChange))
{
    // The record holds a reference to the owner's own selection, which would dangle if the owner
    // went away before the record.
    KeepAlive(owner);
}

void FaceSelRestore::Restore(int isUndo)
{
    // The state after the edit is saved only on a real undo, as Redo needs it then. When a hold is
    // cancelled there is nothing to redo.
    if (isUndo)
        redo = sel;
    sel = undo;
    changed();
}

void FaceSelRestore::Redo()
{
    sel = redo;
    changed();
}

int FaceSelRestore::Size() { return undo.GetSize() + redo.GetSize() + 32; }

void FaceSelection::Hold()
{
    // Must be called before the bits change, since the record copies them as they are now. Outside
    // a hold the edit still happens, but cannot be undone.
    if (theHold.Holding())
        theHold.Put(new FaceSelRestore(owner, sel, changed));
}

void FaceSelection::ApplyHits(HitRecord* hitRec, BOOL selected, BOOL all, BOOL invert)
{
    Hold();
    ApplyFaceHits(sel, hitRec, selected, all, invert);
    changed();
}

void FaceSelection::Clear()
{
    Hold();
    sel.SetSize(0);
    changed();
}

void FaceSelection::SelectAll()
{
    const int n = faces();
    // Returns before Hold, so a mesh without polygons leaves no empty undo record.
    if (n == 0)
        return;
    Hold();
    sel.SetSize(n);
    sel.SetAll();
    changed();
}

void FaceSelection::Invert()
{
    const int n = faces();
    if (n == 0)
        return;
    Hold();
    InvertFaces(sel, n);
    changed();
}

void FaceSelection::Set(const BitArray& next, const MCHAR* label)
{
    // Opening a hold here means that Hold finds one active and does put its record, unlike the
    // other edits, which rely on a hold opened by their caller.
    theHold.Begin();
    Hold();
    sel = next;
    changed();
    theHold.Accept(label ? label : L"");
}

}  // namespace SelectorShared
