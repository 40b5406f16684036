// The editable-poly object's points for modifiers, and undoable vertex edits.
#include <orvane/hold.h>
#include <orvane/mesh.h>

// Answers selection queries from the MN_SEL flag on the mesh's vertices, and applies vertex moves
// and selection changes that can be undone. Each setter captures the old state, changes the mesh
// and reports the changed part through MeshChanged; while theHold is holding, it also hands over a
// restore record. The records write either state straight to the mesh, without going through the
// setters.
BOOL PolyObject::HasPointSelection()
{
    for (int i = 0; i < mm.VNum(); ++i)
        if (mm.V(i)->GetFlag(MN_SEL))
            return TRUE;
    return FALSE;
}

BOOL PolyObject::IsPointSelected(int i)
{
    const MNVert* v = mm.V(i);
    return v && v->GetFlag(MN_SEL) ? TRUE : FALSE;
}

namespace OrvaneSDK {

namespace {

// The position of one vertex before and after an edit.
class VertexRestore : public RestoreObj {
public:
    VertexRestore(PolyObject* o, int i, const Point3& before, const Point3& after)
        : obj(o), index(i), undoPos(before), redoPos(after)
    {
        KeepAlive(o);
    }
    void Restore(int) override { Put(undoPos); }
    void Redo() override { Put(redoPos); }
    int Size() override { return 32; }
    WStr Description() override { return WStr(L"Set Vertex"); }

private:
    void Put(const Point3& p)
    {
        obj->mm.SetP(index, p);
        obj->MeshChanged(PART_GEOM);
    }
    PolyObject* obj;
    int index;
    Point3 undoPos;
    Point3 redoPos;
};

// The vertex selection before and after an edit.
class VertexSelRestore : public RestoreObj {
public:
    VertexSelRestore(PolyObject* o, std::vector<bool> before, std::vector<bool> after)
        : obj(o), undoSel(std::move(before)), redoSel(std::move(after))
    {
        KeepAlive(o);
    }
    void Restore(int) override { Put(undoSel); }
    void Redo() override { Put(redoSel); }
    // Two bit vectors at one bit per vertex take size / 4 bytes, plus 16: 1000 vertices give 266.
    int Size() override { return static_cast<int>(undoSel.size() / 4 + 16); }
    WStr Description() override { return WStr(L"Select Vertices"); }

private:
    void Put(const std::vector<bool>& sel)
    {
        // Bounded by both counts, since the mesh may no longer have as many vertices as the
        // snapshot; vertices past it keep their flag.
        for (int i = 0; i < obj->mm.VNum() && i < static_cast<int>(sel.size()); ++i)
            obj->mm.V(i)->SetFlag(MN_SEL, sel[static_cast<size_t>(i)]);
        obj->MeshChanged(PART_SELECT);
    }
    PolyObject* obj;
    std::vector<bool> undoSel;
    std::vector<bool> redoSel;
};

std::vector<bool> VertexSelection(const MNMesh& m)
{
    std::vector<bool> sel(static_cast<size_t>(m.VNum()));
    for (int i = 0; i < m.VNum(); ++i)
        sel[static_cast<size_t>(i)] = m.V(i)->GetFlag(MN_SEL);
    return sel;
}

}  // namespace

bool SetPolyVertex(PolyObject* obj, int i, const Point3& p)
{
    if (!obj || !obj->mm.V(i))
        return false;
    // Copied before SetP overwrites it; undo has no other source for the old position.
    const Point3 before = obj->mm.P(i);
    if (theHold.Holding())
        theHold.Put(new VertexRestore(obj, i, before, p));
    obj->mm.SetP(i, p);
    obj->MeshChanged(PART_GEOM);
    return true;
}

bool SetPolyVertexSelection(PolyObject* obj, const BitArray& sel)
{
    if (!obj)
        return false;
    std::vector<bool> before = VertexSelection(obj->mm);
    // Replaces the whole selection: with 8 vertices and a 4-bit array, vertices 4 to 7 are
    // deselected.
    for (int i = 0; i < obj->mm.VNum(); ++i)
        obj->mm.V(i)->SetFlag(MN_SEL, i < sel.GetSize() && sel[i]);
    // The redo state is read back from the mesh, so this must follow the loop.
    if (theHold.Holding())
        theHold.Put(new VertexSelRestore(obj, std::move(before), VertexSelection(obj->mm)));
    obj->MeshChanged(PART_SELECT);
    return true;
}

}  // namespace OrvaneSDK
