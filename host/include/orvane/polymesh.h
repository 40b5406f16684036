// The host's polygon mesh (MNMesh) and the editable-poly object that carries one.
//
// An MNMesh is a list of vertices and a list of faces; a face is a polygon of three or more vertex indices in
// counter-clockwise order seen from its front. Vertices and faces carry flag words: MN_SEL marks the selected faces
// (the face selection), MN_USER is free for callers (e.g. "delete these faces"). The mesh draws its faces as filled
// polygons into a graphics window, and hit-tests them through the window's pick mode: as a whole (select) or face by
// face into a sub-object hit list (SubObjectHitTest).
//
// Topology (which faces use which vertex) is computed on demand and cached; every MNMesh edit drops the cache. Code
// that changes a face's vertex list through F(i) calls InvalidateTopoCache afterwards.
//
// PolyObject is the editable-poly geometric object (class polyObjectClassID): what other objects convert to when they
// want a polygon mesh. It draws its edges in the node's wire colour, is hit where its edges are, and saves its mesh.
#pragma once

#include <orvane/base.h>
#include <orvane/bitarray.h>
#include <orvane/box3.h>
#include <orvane/iosave.h>
#include <orvane/math.h>
#include <orvane/object.h>
#include <orvane/viewport.h>

#include <vector>

class ClassDesc2;

// ---------------------------------------------------------------- flags
inline constexpr DWORD MN_SEL = 0x1;          // a selected face or vertex
inline constexpr DWORD MN_DEAD = 0x2;         // reserved: the mesh never keeps dead faces
inline constexpr DWORD MN_HIDDEN = 0x10;      // a face neither drawn nor hit
inline constexpr DWORD MN_USER = 0x1000000;   // free for the caller

// Flags of SubObjectHitTest (besides the HIT_ flags of viewport.h).
inline constexpr DWORD SUBHIT_MNVERTS = 0x1000000;
inline constexpr DWORD SUBHIT_MNFACES = 0x2000000;
inline constexpr DWORD SUBHIT_MNEDGES = 0x4000000;

// ---------------------------------------------------------------- parts
class MNVert {
public:
    Point3 p;
    DWORD flags = 0;

    bool GetFlag(DWORD f) const { return (flags & f) != 0; }
    void SetFlag(DWORD f, bool on = true) { on ? flags |= f : flags &= ~f; }
    void ClearFlag(DWORD f) { flags &= ~f; }
};

class MNFace {
public:
    std::vector<int> vtx;  // vertex indices, counter-clockwise seen from the front
    DWORD flags = 0;

    int deg() const { return static_cast<int>(vtx.size()); }
    bool GetFlag(DWORD f) const { return (flags & f) != 0; }
    void SetFlag(DWORD f, bool on = true) { on ? flags |= f : flags &= ~f; }
    void ClearFlag(DWORD f) { flags &= ~f; }
};

// One hit of a sub-object hit test: the hit distance in pixels and the index of what was hit.
struct MeshSubHitRec {
    DWORD dist = 0;
    int index = -1;
    DWORD flags = 0;
};

class SubObjHitList {
public:
    void AddHit(DWORD dist, int index, DWORD flags = 0) { hits.push_back({dist, index, flags}); }
    int Count() const { return static_cast<int>(hits.size()); }
    const MeshSubHitRec& operator[](int i) const { return hits[static_cast<size_t>(i)]; }
    void Clear() { hits.clear(); }
    std::vector<MeshSubHitRec>::const_iterator begin() const { return hits.begin(); }
    std::vector<MeshSubHitRec>::const_iterator end() const { return hits.end(); }

private:
    std::vector<MeshSubHitRec> hits;
};

// ---------------------------------------------------------------- the mesh
class MNMesh {
public:
    MNMesh() = default;

    int VNum() const { return static_cast<int>(verts.size()); }
    int FNum() const { return static_cast<int>(faces.size()); }
    // Null outside the lists.
    MNVert* V(int i) { return i >= 0 && i < VNum() ? &verts[static_cast<size_t>(i)] : nullptr; }
    const MNVert* V(int i) const { return i >= 0 && i < VNum() ? &verts[static_cast<size_t>(i)] : nullptr; }
    MNFace* F(int i) { return i >= 0 && i < FNum() ? &faces[static_cast<size_t>(i)] : nullptr; }
    const MNFace* F(int i) const { return i >= 0 && i < FNum() ? &faces[static_cast<size_t>(i)] : nullptr; }
    // The position of vertex i; (0, 0, 0) outside the list.
    Point3 P(int i) const { return i >= 0 && i < VNum() ? verts[static_cast<size_t>(i)].p : Point3(); }
    void SetP(int i, const Point3& p);

    // Adds a vertex; answers its index.
    int NewVert(const Point3& p);
    // Adds a face of the vertices given (at least 3, every index an existing vertex, no index twice in a row);
    // answers its index, or -1 (and adds nothing) when the list is refused.
    int NewFace(const std::vector<int>& vtx, DWORD flags = 0);
    int NewFace(int deg, const int* vtx, DWORD flags = 0);

    // Empties the mesh and gives its memory back.
    void ClearAndFree();
    bool IsEmpty() const { return faces.empty() && verts.empty(); }

    // ---- selection and flags
    // Face i selected exactly when bit i of sel is set (faces beyond the array are deselected).
    void FaceSelect(const BitArray& sel);
    // The face selection, one bit per face.
    void getFaceSel(BitArray& sel) const;
    BitArray GetFaceSel() const;
    void ClearFFlags(DWORD f);
    void ClearVFlags(DWORD f);
    // Removes every face that carries one of the flags, then the vertices no remaining face uses; what stays keeps
    // its order (indices close up).
    void DeleteFlaggedFaces(DWORD flags);

    // ---- geometry
    // The face's normal (Newell's method; unit length when normalize); (0, 0, 0) for an unknown or degenerate face.
    Point3 GetFaceNormal(int f, bool normalize = true) const;
    // The normalised sum of the unit normals of the faces using the vertex, from the positions as they are now;
    // (0, 0, 0) for a vertex no face uses.
    Point3 GetVertexNormal(int v) const;
    // The faces that use a vertex (empty for an unknown one).
    const std::vector<int>& VertexFaces(int v) const;
    // The box of the vertices (through tm when given); empty for a mesh without vertices.
    Box3 getBoundingBox(const Matrix3* tm = nullptr) const;
    // Drops the cached topology (after editing a face's vertex list through F).
    void InvalidateTopoCache() { topoValid = false; }

    // ---- drawing and hit testing
    // Draws every face (not hidden) as a filled polygon in the window's transform. ma (when given) becomes the
    // window's material 0 for the call; rp and compFlags are accepted and not used.
    void render(GraphicsWindow* gw, Material* ma, void* rp, int compFlags, int numMat = 1);
    // Hit-tests the faces as one object: the window must be in pick mode with its region set (the caller clears
    // the hit code). With abortOnHit the test stops at the first hit. Answers the window's hit code.
    BOOL select(GraphicsWindow* gw, Material* ma, HitRegion* hr, int abortOnHit = FALSE, int numMat = 1);
    // Hit-tests the faces one by one (with SUBHIT_MNFACES in flags; vertices and edges are not offered) and adds a
    // record (distance, face index) for each face hit. HIT_SELONLY / HIT_UNSELONLY test only the selected /
    // unselected faces, HIT_ABORTONHIT stops at the first hit. The window's back-face culling is honoured. The
    // window's hit code and render limits are left as they were. Answers whether anything was hit.
    BOOL SubObjectHitTest(GraphicsWindow* gw, Material* ma, HitRegion* hr, DWORD flags, SubObjHitList& hitList,
                          int numMat = 1);

    // ---- files
    // The mesh into the current chunk: vertex count, positions and flags, face count, then per face its degree,
    // flags and indices (all little-endian). Load refuses (IO_ERROR, mesh unchanged) a short chunk, counts beyond
    // what the chunk can hold, indices outside the vertices, faces of fewer than 3 vertices and non-finite positions.
    IOResult Save(ISave* isave) const;
    IOResult Load(ILoad* iload);

    bool operator==(const MNMesh& o) const;
    bool operator!=(const MNMesh& o) const { return !(*this == o); }

private:
    void BuildTopo() const;

    std::vector<MNVert> verts;
    std::vector<MNFace> faces;
    mutable std::vector<std::vector<int>> vfac;
    mutable bool topoValid = false;
};

// ---------------------------------------------------------------- the editable-poly object
// polyObjectClassID (object.h).
inline constexpr Class_ID POLYOBJ_CLASS_ID = polyObjectClassID;

class PolyObject : public GeomObject {
public:
    PolyObject() = default;
    explicit PolyObject(const MNMesh& mesh) : mm(mesh) {}

    MNMesh mm;
    MNMesh& GetMesh() { return mm; }
    // Tells the dependents that the mesh changed (REFMSG_CHANGE with PART_TOPO | PART_GEOM, or the parts given).
    void MeshChanged(PartID parts = PART_TOPO | PART_GEOM);

    // Animatable / references
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"Editable Poly"; }
    Class_ID ClassID() override { return POLYOBJ_CLASS_ID; }
    RefTargetHandle Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    // BaseObject
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) override;
    void Snap(TimeValue t, INode* inode, SnapInfo* snap, IPoint2* p, ViewExp* vpt) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    const MCHAR* GetObjectName() override { return L"Editable Poly"; }
    void InitNodeName(MSTR& s) override { s = L"Poly"; }

    // Object
    void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr, BOOL useSel = FALSE) override;

    // Points: the mesh's vertices, so that modifiers can move them. The vertices flagged MN_SEL are the point
    // selection; the object has one when any vertex is flagged. Indices outside the mesh read (0, 0, 0) and are not
    // written.
    int IsDeformable() override { return TRUE; }
    int NumPoints() override { return mm.VNum(); }
    Point3 GetPoint(int i) override { return mm.P(i); }
    void SetPoint(int i, const Point3& p) override { mm.SetP(i, p); }
    BOOL HasPointSelection() override;
    BOOL IsPointSelected(int i) override;
};

// The class descriptor of PolyObject (superclass GEOMOBJECT_CLASS_ID, script name "Editable_Poly").
ClassDesc2* GetPolyObjectDesc();
