// The polygon mesh: vertices and faces with flags, face selection, normals, drawing, hit testing and files.
#include <orvane/polymesh.h>

#include <cmath>
#include <cstring>

namespace {

// VertexFaces returns a reference, so an out-of-range vertex needs an empty list that outlives the
// call; the static one is shared by such calls.
const std::vector<int>& EmptyList()
{
    static const std::vector<int> empty;
    return empty;
}

// Load applies this to each vertex it reads, so NaN or infinity in a file fails the load instead
// of reaching the normals and the bounding box.
bool FiniteP(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Little-endian writing and reading of the mesh chunk.
class Writer {
public:
    explicit Writer(ISave* s) : isave(s) {}
    void U32(std::uint32_t v)
    {
        // Shifting the bytes out one by one makes the file order independent of the machine:
        // 0x01020304 is written as 04 03 02 01.
        const std::uint8_t b[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                   static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        Bytes(b, 4);
    }
    void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
    void F32(float f)
    {
        std::uint32_t u = 0;
        // Copying the bit pattern keeps the float exact; a cast to an integer would convert the
        // value instead.
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    IOResult Result() const { return result; }

private:
    // The first failure sticks and later calls write nothing, which lets Save issue its writes
    // unchecked and ask Result once at the end.
    void Bytes(const std::uint8_t* b, ULONG n)
    {
        if (result != IO_OK)
            return;
        ULONG written = 0;
        result = isave->Write(b, n, &written);
        // A short write counts as a failure even when the stream itself reports success.
        if (result == IO_OK && written != n)
            result = IO_ERROR;
    }
    ISave* isave;
    IOResult result = IO_OK;
};

class Reader {
public:
    // The budget starts at the length of the open chunk and shrinks with each read. Load compares
    // the counts it reads with what is left before it allocates for them.
    explicit Reader(ILoad* l) : iload(l), left(l->CurChunkLength()) {}
    bool U32(std::uint32_t& v)
    {
        std::uint8_t b[4];
        if (!Bytes(b, 4))
            return false;
        v = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        return true;
    }
    bool I32(std::int32_t& v)
    {
        std::uint32_t u = 0;
        if (!U32(u))
            return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool F32(float& f)
    {
        std::uint32_t u = 0;
        if (!U32(u))
            return false;
        std::memcpy(&f, &u, 4);
        return true;
    }
    std::uint64_t Left() const { return left; }

private:
    bool Bytes(std::uint8_t* b, ULONG n)
    {
        // Refused before the stream is touched, so a read cannot run past the end of this chunk
        // into the next one.
        if (left < n)
            return false;
        ULONG got = 0;
        if (iload->Read(b, n, &got) != IO_OK || got != n)
            return false;
        left -= n;
        return true;
    }
    ILoad* iload;
    std::uint64_t left;
};

}  // namespace

// ---------------------------------------------------------------- building
void MNMesh::SetP(int i, const Point3& p)
{
    // An index without a vertex is ignored. Moving a vertex changes no face list, so the
    // vertex-to-face cache stays valid.
    if (MNVert* v = V(i))
        v->p = p;
}

int MNMesh::NewVert(const Point3& p)
{
    MNVert v;
    v.p = p;
    verts.push_back(v);
    topoValid = false;
    return VNum() - 1;
}

// Returns the index of the new face, or -1 with the mesh unchanged. Corners must name existing
// vertices, and neighbouring corners must differ, the last and first included: {0,1,2,0} is
// refused for its closing pair, while {0,1,0,2} passes because the repeated vertex is not
// adjacent.
int MNMesh::NewFace(const std::vector<int>& vtx, DWORD flags)
{
    const int n = static_cast<int>(vtx.size());
    if (n < 3)
        return -1;
    for (int i = 0; i < n; ++i) {
        if (vtx[static_cast<size_t>(i)] < 0 || vtx[static_cast<size_t>(i)] >= VNum())
            return -1;
        if (vtx[static_cast<size_t>(i)] == vtx[static_cast<size_t>((i + 1) % n)])
            return -1;
    }
    MNFace f;
    f.vtx = vtx;
    f.flags = flags;
    faces.push_back(std::move(f));
    topoValid = false;
    return FNum() - 1;
}

int MNMesh::NewFace(int deg, const int* vtx, DWORD flags)
{
    if (deg < 3 || !vtx)
        return -1;
    return NewFace(std::vector<int>(vtx, vtx + deg), flags);
}

void MNMesh::ClearAndFree()
{
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<MNVert>().swap(verts);
    std::vector<MNFace>().swap(faces);
    std::vector<std::vector<int>>().swap(vfac);
    topoValid = false;
}

// ---------------------------------------------------------------- selection and flags
void MNMesh::FaceSelect(const BitArray& sel)
{
    // The flag is written both ways, so the array replaces the old selection rather than adding to
    // it.
    for (int i = 0; i < FNum(); ++i)
        faces[static_cast<size_t>(i)].SetFlag(MN_SEL, sel[i] != 0);
}

void MNMesh::getFaceSel(BitArray& sel) const
{
    sel.SetSize(FNum());
    for (int i = 0; i < FNum(); ++i)
        if (faces[static_cast<size_t>(i)].GetFlag(MN_SEL))
            sel.Set(i);
}

BitArray MNMesh::GetFaceSel() const
{
    BitArray sel;
    getFaceSel(sel);
    return sel;
}

void MNMesh::ClearFFlags(DWORD f)
{
    for (MNFace& face : faces)
        face.ClearFlag(f);
}

void MNMesh::ClearVFlags(DWORD f)
{
    for (MNVert& v : verts)
        v.ClearFlag(f);
}

// Removes each face that carries at least one of the given bits, then each vertex no remaining
// face uses, including vertices that were loose before the call. What is left keeps its order, but
// vertex and face indices held by callers no longer apply.
void MNMesh::DeleteFlaggedFaces(DWORD flags)
{
    std::vector<MNFace> kept;
    kept.reserve(faces.size());
    for (MNFace& f : faces)
        if (!(f.flags & flags))
            kept.push_back(std::move(f));
    faces.swap(kept);

    std::vector<int> used(verts.size(), 0);
    for (const MNFace& f : faces)
        for (int v : f.vtx)
            used[static_cast<size_t>(v)] = 1;
    // Maps old vertex indices to new ones. With used = {1,0,1} it becomes {0,-1,1}, so a corner
    // that named vertex 2 names vertex 1 afterwards.
    std::vector<int> remap(verts.size(), -1);
    std::vector<MNVert> keptVerts;
    keptVerts.reserve(verts.size());
    for (size_t i = 0; i < verts.size(); ++i) {
        if (used[i]) {
            remap[i] = static_cast<int>(keptVerts.size());
            keptVerts.push_back(verts[i]);
        }
    }
    verts.swap(keptVerts);
    // Only used vertices are named by the faces left, so the -1 entries are not picked up here.
    for (MNFace& f : faces)
        for (int& v : f.vtx)
            v = remap[static_cast<size_t>(v)];
    topoValid = false;
}

// ---------------------------------------------------------------- geometry
Point3 MNMesh::GetFaceNormal(int f, bool normalize) const
{
    // Newell's method: each edge adds its share, so the result does not hang on three chosen
    // corners and also serves faces that are not quite flat. For a flat face the raw length is
    // twice the area: the unit square (0,0),(1,0),(1,1),(0,1) in the XY plane gives (0,0,2),
    // pointing to the side from which the corners run counter-clockwise.
    const MNFace* face = F(f);
    if (!face || face->deg() < 3)
        return Point3();
    Point3 n(0.0f, 0.0f, 0.0f);
    const int d = face->deg();
    for (int i = 0; i < d; ++i) {
        const Point3 a = P(face->vtx[static_cast<size_t>(i)]);
        const Point3 b = P(face->vtx[static_cast<size_t>((i + 1) % d)]);
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    if (!normalize)
        return n;
    const float len = Length(n);
    // A face without area has a zero sum and would otherwise divide by zero.
    return len > 0.0f ? n / len : Point3();
}

// Fills the vertex-to-face lists on demand. A method that adds, removes or renumbers vertices or
// faces has to reset topoValid, or VertexFaces goes on answering from the old lists.
void MNMesh::BuildTopo() const
{
    if (topoValid)
        return;
    vfac.assign(verts.size(), {});
    for (int f = 0; f < FNum(); ++f)
        for (int v : faces[static_cast<size_t>(f)].vtx)
            if (v >= 0 && v < VNum()) {
                auto& list = vfac[static_cast<size_t>(v)];
                // Faces are visited in rising order, so if this face is already listed for the
                // vertex it is the last entry. Testing that one entry keeps a face that repeats a
                // vertex from being listed twice.
                if (list.empty() || list.back() != f)
                    list.push_back(f);
            }
    topoValid = true;
}

// The reference points into the cache, so it must not be kept across a change to the mesh.
const std::vector<int>& MNMesh::VertexFaces(int v) const
{
    if (v < 0 || v >= VNum())
        return EmptyList();
    BuildTopo();
    return vfac[static_cast<size_t>(v)];
}

// Face normals are normalised before they are added, so a small face weighs as much as a large
// one. A vertex with no faces, or whose normals cancel out, takes the fallback instead of a
// division by zero.
Point3 MNMesh::GetVertexNormal(int v) const
{
    Point3 sum(0.0f, 0.0f, 0.0f);
    for (int f : VertexFaces(v))
        sum += GetFaceNormal(f, true);
    const float len = Length(sum);
    return len > 0.0f ? sum / len : Point3();
}

// With a transform, the points are transformed one by one and then boxed, which fits tighter under
// rotation than transforming the finished box. A mesh without vertices returns the box as
// constructed.
Box3 MNMesh::getBoundingBox(const Matrix3* tm) const
{
    Box3 box;
    for (const MNVert& v : verts)
        box += tm ? v.p * (*tm) : v.p;
    return box;
}

// ---------------------------------------------------------------- drawing and hit testing
namespace {

// Puts a material into the window's slot 0 for the lifetime of the scope.
class MaterialScope {
public:
    MaterialScope(GraphicsWindow* gw, Material* ma) : gw(gw)
    {
        Material* cur = gw->getMaterial(0);
        // Nothing is changed when no material is given, the slot has none, or both are the same
        // object; the destructor then has nothing to put back.
        if (ma && cur && ma != cur) {
            // Copied by value, because the next call overwrites the slot.
            saved = *cur;
            gw->setMaterial(*ma, 0);
            restore = true;
        }
    }
    ~MaterialScope()
    {
        if (restore)
            gw->setMaterial(saved, 0);
    }

private:
    GraphicsWindow* gw;
    Material saved;
    bool restore = false;
};

// The caller owns pts and passes the same vector for each face, which saves an allocation per
// face.
void DrawFace(GraphicsWindow* gw, const MNMesh& mesh, const MNFace& face, std::vector<Point3>& pts)
{
    pts.clear();
    for (int v : face.vtx)
        pts.push_back(mesh.P(v));
    gw->polygon(static_cast<int>(pts.size()), pts.data(), nullptr);
}

}  // namespace

void MNMesh::render(GraphicsWindow* gw, Material* ma, void*, int, int)
{
    if (!gw)
        return;
    MaterialScope scope(gw, ma);
    std::vector<Point3> pts;
    for (const MNFace& f : faces)
        if (!f.GetFlag(MN_HIDDEN))
            DrawFace(gw, *this, f, pts);
}

// Tests the mesh as a whole. The hit code is not cleared here and the render limits stay as the
// caller set them, so a code left from earlier drawing becomes part of the answer.
BOOL MNMesh::select(GraphicsWindow* gw, Material* ma, HitRegion* hr, int abortOnHit, int)
{
    if (!gw)
        return FALSE;
    if (hr)
        gw->setHitRegion(hr);
    MaterialScope scope(gw, ma);
    std::vector<Point3> pts;
    for (const MNFace& f : faces) {
        if (f.GetFlag(MN_HIDDEN))
            continue;
        DrawFace(gw, *this, f, pts);
        if (abortOnHit && gw->checkHitCode())
            break;
    }
    return gw->checkHitCode();
}

// Tests face by face and adds the index and distance of each hit face to hitList. The window's
// render limits, hit code and hit distance are saved first and put back at the end, so a
// surrounding pick keeps its own result.
BOOL MNMesh::SubObjectHitTest(GraphicsWindow* gw, Material* ma, HitRegion* hr, DWORD flags, SubObjHitList& hitList,
                              int)
{
    if (!gw || !(flags & SUBHIT_MNFACES))
        return FALSE;
    const DWORD savedLimits = gw->getRndLimits();
    const BOOL savedCode = gw->getHitCode();
    const DWORD savedDist = gw->getHitDistance();
    gw->setRndLimits(savedLimits | GW_PICK);
    if (hr)
        gw->setHitRegion(hr);
    MaterialScope scope(gw, ma);
    bool any = false;
    std::vector<Point3> pts;
    for (int i = 0; i < FNum(); ++i) {
        const MNFace& f = faces[static_cast<size_t>(i)];
        if (f.GetFlag(MN_HIDDEN))
            continue;
        const bool sel = f.GetFlag(MN_SEL);
        // With both filter flags set, a face fails one test or the other and nothing is hit.
        if ((flags & HIT_SELONLY) && !sel)
            continue;
        if ((flags & HIT_UNSELONLY) && sel)
            continue;
        // Cleared per face, so that the code tested after drawing belongs to this face and not to
        // an earlier one.
        gw->clearHitCode();
        DrawFace(gw, *this, f, pts);
        if (gw->checkHitCode()) {
            hitList.AddHit(gw->getHitDistance(), i);
            any = true;
            // Leaves the loop rather than the function, so the window state is still restored
            // below.
            if (flags & HIT_ABORTONHIT)
                break;
        }
    }
    gw->setHitCode(savedCode);
    gw->setHitDistance(savedDist);
    gw->setRndLimits(savedLimits);
    return any ? TRUE : FALSE;
}

// ---------------------------------------------------------------- files
IOResult MNMesh::Save(ISave* isave) const
{
    // Load depends on this layout: vertex count, then x, y, z and flags per vertex; face count,
    // then corner count, flags and corner indices per face. An empty mesh is just the two zero
    // counts, 8 bytes.
    if (!isave)
        return IO_ERROR;
    Writer w(isave);
    w.U32(static_cast<std::uint32_t>(verts.size()));
    for (const MNVert& v : verts) {
        w.F32(v.p.x);
        w.F32(v.p.y);
        w.F32(v.p.z);
        w.U32(v.flags);
    }
    w.U32(static_cast<std::uint32_t>(faces.size()));
    for (const MNFace& f : faces) {
        w.U32(static_cast<std::uint32_t>(f.vtx.size()));
        w.U32(f.flags);
        for (int v : f.vtx)
            w.I32(v);
    }
    return w.Result();
}

// Reads into local vectors and swaps them in at the very end, so a failed load leaves the mesh as
// it was.
IOResult MNMesh::Load(ILoad* iload)
{
    if (!iload)
        return IO_ERROR;
    Reader r(iload);
    std::uint32_t nv = 0;
    // A vertex takes 16 bytes: three floats and the flags. The product is formed in 64 bits
    // because a count of 0x10000000 times 16 would wrap to 0 in 32 bits and pass. The test comes
    // before the allocation, so the chunk length bounds it.
    if (!r.U32(nv) || static_cast<std::uint64_t>(nv) * 16u > r.Left())
        return IO_ERROR;
    std::vector<MNVert> newVerts(nv);
    for (MNVert& v : newVerts) {
        std::uint32_t flags = 0;
        if (!r.F32(v.p.x) || !r.F32(v.p.y) || !r.F32(v.p.z) || !r.U32(flags) || !FiniteP(v.p))
            return IO_ERROR;
        v.flags = flags;
    }
    std::uint32_t nf = 0;
    // A face takes at least 20 bytes: corner count, flags and three corner indices.
    if (!r.U32(nf) || static_cast<std::uint64_t>(nf) * 20u > r.Left())
        return IO_ERROR;
    std::vector<MNFace> newFaces(nf);
    for (MNFace& f : newFaces) {
        std::uint32_t deg = 0, flags = 0;
        if (!r.U32(deg) || !r.U32(flags) || deg < 3 || static_cast<std::uint64_t>(deg) * 4u > r.Left())
            return IO_ERROR;
        f.flags = flags;
        f.vtx.resize(deg);
        for (int& v : f.vtx) {
            std::int32_t idx = 0;
            // Other methods index the vertices by corner without a test of their own, so the range
            // has to be settled here.
            if (!r.I32(idx) || idx < 0 || static_cast<std::uint32_t>(idx) >= nv)
                return IO_ERROR;
            v = idx;
        }
    }
    // Bytes left over mean that the counts and the chunk length disagree, and the load is refused.
    if (r.Left() != 0)
        return IO_ERROR;
    verts.swap(newVerts);
    faces.swap(newFaces);
    topoValid = false;
    return IO_OK;
}

// Compares in storage order. The same shape with its vertices numbered differently, or with a face
// starting at another corner, counts as different.
bool MNMesh::operator==(const MNMesh& o) const
{
    if (verts.size() != o.verts.size() || faces.size() != o.faces.size())
        return false;
    for (size_t i = 0; i < verts.size(); ++i)
        if (!(verts[i].p == o.verts[i].p) || verts[i].flags != o.verts[i].flags)
            return false;
    for (size_t i = 0; i < faces.size(); ++i)
        if (faces[i].vtx != o.faces[i].vtx || faces[i].flags != o.faces[i].flags)
            return false;
    return true;
}
