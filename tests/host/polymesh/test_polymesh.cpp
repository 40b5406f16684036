// The polygon mesh: building, selection and flags, normals, deleting flagged faces, drawing and face hit tests in a
// viewport, chunk files (damaged data refused), and the editable-poly object in scene files.
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/modes.h>
#include <orvane/node.h>
#include <orvane/polymesh.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A cube of side 2s about the origin: 8 vertices, 6 quads facing outwards. Faces: 0 -Z, 1 +Z, 2 -Y, 3 +X, 4 +Y, 5 -X.
MNMesh MakeCube(float s = 10.0f)
{
    // The bits of the vertex index choose the signs: bit 0 for x, bit 1 for y and bit 2 for z.
    // Vertex 5 (binary 101) is therefore (s, -s, s).
    MNMesh m;
    for (int i = 0; i < 8; ++i)
        m.NewVert(Point3((i & 1) ? s : -s, (i & 2) ? s : -s, (i & 4) ? s : -s));
    // Corners run counter-clockwise seen from outside, which makes the normals point outwards.
    // Face 1 goes 4 5 7 6: first along +X, then along +Y, so its normal is +Z. Reversing a row
    // would turn that face inwards and upset the normal and culling tests.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
    for (const auto& f : faces)
        m.NewFace(4, f);
    return m;
}

bool Near(const Point3& a, const Point3& b, float eps = 1e-5f)
{
    // Each axis is compared on its own and a difference of exactly `eps` still passes. A NaN in
    // either point gives false, because comparisons with NaN are false.
    return std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps;
}

// ---------------------------------------------------------------- chunk files in memory
class MemorySave : public ISave {
public:
    std::vector<std::uint8_t> data;
    // Chunk boundaries are dropped, so `data` holds the plain bytes passed to Write with no
    // headers. The fixed offsets in the damaged-data test count on this.
    void BeginChunk(USHORT) override {}
    void EndChunk() override {}
    // Appends to what is already there and reports the full count as written, so a save made of
    // many small writes ends up as one run of bytes.
    IOResult Write(const void* buf, ULONG n, ULONG* nw) override
    {
        const auto* b = static_cast<const std::uint8_t*>(buf);
        data.insert(data.end(), b, b + n);
        *nw = n;
        return IO_OK;
    }
    // The string writers report success but store nothing, so text saved through this class would
    // not appear in `data`.
    IOResult WriteWString(const wchar_t*) override { return IO_OK; }
    IOResult WriteWString(const char*) override { return IO_OK; }
    IOResult WriteCString(const char*) override { return IO_OK; }
    IOResult WriteCString(const wchar_t*) override { return IO_OK; }
    int GetRefID(void*) override { return -1; }
};

// One chunk holding the bytes given.
class MemoryLoad : public ILoad {
public:
    explicit MemoryLoad(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {}
    // Load starts as if its chunk were already open: the bytes are there to read at once, and
    // asking for another chunk reports the end.
    IOResult OpenChunk() override { return IO_END; }
    USHORT CurChunkID() override { return 0; }
    // The length of the whole chunk, not of what is left; it does not shrink as Read moves on.
    ULONG CurChunkLength() override { return static_cast<ULONG>(data.size()); }
    IOResult CloseChunk() override { return IO_OK; }
    IOResult Read(void* buf, ULONG n, ULONG* nr) override
    {
        // A read past the end is cut to what is left and still returns IO_OK, so only the count in
        // `nr` shows it. With 10 bytes and `pos` at 8, a request for 4 copies 2, and the next one
        // copies 0.
        const ULONG can = std::min<ULONG>(n, static_cast<ULONG>(data.size() - pos));
        std::memcpy(buf, data.data() + pos, can);
        pos += can;
        *nr = can;
        return IO_OK;
    }
    IOResult ReadWStringChunk(wchar_t*&) override { return IO_ERROR; }
    IOResult ReadWStringChunk(WStr&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(char*&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(std::string&) override { return IO_ERROR; }
    void RegisterPostLoadCallback(PostLoadCallback*) override {}
    void* GetAddr(int) override { return nullptr; }
    void RecordBackpatch(int, void**) override {}

private:
    std::vector<std::uint8_t> data;
    // Grows only by the clamped count in Read, so it never passes data.size() and the subtraction
    // there cannot wrap.
    size_t pos = 0;
};

std::vector<std::uint8_t> SaveBytes(const MNMesh& m)
{
    MemorySave s;
    EXPECT_EQ(m.Save(&s), IO_OK);
    return s.data;
}

void PutU32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v)
{
    // Writes the lowest byte first, over existing bytes; at + 3 must lie inside the vector.
    // 1000000 is 0x000F4240 and becomes 40 42 0F 00.
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// ---------------------------------------------------------------- building and topology
TEST(MNMesh, RefusesFacesWithTooFewOrUnknownVertices)
{
    MNMesh m;
    m.NewVert(Point3(0, 0, 0));
    m.NewVert(Point3(1, 0, 0));
    m.NewVert(Point3(0, 1, 0));
    // The refused faces are, in order: too few corners, an index past the end, a negative index, a
    // repeated vertex and a null corner array. None of them leaves anything behind, so the first
    // good face still gets index 0.
    EXPECT_EQ(m.NewFace({0, 1}), -1);
    EXPECT_EQ(m.NewFace({0, 1, 5}), -1);
    EXPECT_EQ(m.NewFace({0, 1, -1}), -1);
    EXPECT_EQ(m.NewFace({0, 1, 1}), -1);
    EXPECT_EQ(m.NewFace(3, nullptr), -1);
    EXPECT_EQ(m.FNum(), 0);
    EXPECT_EQ(m.NewFace({0, 1, 2}), 0);
    // Out-of-range lookups give null for faces and vertices, and the zero point for positions.
    EXPECT_EQ(m.F(1), nullptr);
    EXPECT_EQ(m.V(-1), nullptr);
    EXPECT_TRUE(Near(m.P(9), Point3()));
}

TEST(MNMesh, NormalsOfACube)
{
    MNMesh m = MakeCube();
    EXPECT_TRUE(Near(m.GetFaceNormal(0), Point3(0, 0, -1)));
    EXPECT_TRUE(Near(m.GetFaceNormal(1), Point3(0, 0, 1)));
    EXPECT_TRUE(Near(m.GetFaceNormal(3), Point3(1, 0, 0)));
    // A corner's normal points along the diagonal.
    const float d = 1.0f / std::sqrt(3.0f);
    // Vertex 7 is the corner where +X, +Y and +Z meet. The three normals add up to (1, 1, 1),
    // which at unit length is about 0.577 on each axis.
    EXPECT_TRUE(Near(m.GetVertexNormal(7), Point3(d, d, d)));
    EXPECT_TRUE(Near(m.GetVertexNormal(0), Point3(-d, -d, -d)));
    EXPECT_TRUE(Near(m.GetVertexNormal(42), Point3()));
    // Normals follow moved positions (the topology cache keeps no geometry).
    m.SetP(7, Point3(10, 10, 30));
    // Raising one corner of the top face from z 10 to 30 tilts it, so its normal can no longer be
    // straight up.
    EXPECT_FALSE(Near(m.GetFaceNormal(1), Point3(0, 0, 1)));
}

TEST(MNMesh, DeleteFlaggedFacesDropsUnusedVerticesAndKeepsOrder)
{
    MNMesh m = MakeCube();
    // Flags every face but 1 and 3, so those two survive and move down to indices 0 and 1.
    for (int f = 0; f < 6; ++f)
        if (f != 1 && f != 3)
            m.F(f)->SetFlag(MN_USER);
    m.DeleteFlaggedFaces(MN_USER);
    ASSERT_EQ(m.FNum(), 2);
    // +Z (4 5 7 6) and +X (1 3 7 5) use vertices 1 3 4 5 6 7, renumbered 0..5 in their old order.
    EXPECT_EQ(m.VNum(), 6);
    // Old vertices 0 and 2 are gone, which maps 1 3 4 5 6 7 to 0 1 2 3 4 5. Corners 4 5 7 6 thus
    // become 2 3 5 4, still in the same direction, so the normals below are unchanged.
    EXPECT_EQ(m.F(0)->vtx, (std::vector<int>{2, 3, 5, 4}));
    EXPECT_EQ(m.F(1)->vtx, (std::vector<int>{0, 1, 5, 3}));
    EXPECT_TRUE(Near(m.GetFaceNormal(0), Point3(0, 0, 1)));
    EXPECT_TRUE(Near(m.GetFaceNormal(1), Point3(1, 0, 0)));
    // The shared edge's vertices now see the two faces only.
    EXPECT_EQ(m.VertexFaces(5).size(), 2u);

    m.ClearAndFree();
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_TRUE(m.getBoundingBox().IsEmpty());
}

TEST(MNMesh, FaceSelectionFollowsTheBitsAndIgnoresExtraOnes)
{
    MNMesh m = MakeCube();
    // Nine bits for six faces: bit 8 has no face to select, and the selection read back has one
    // bit per face.
    BitArray sel(9);
    sel.Set(2);
    sel.Set(5);
    sel.Set(8);  // beyond the faces
    m.FaceSelect(sel);
    BitArray back = m.GetFaceSel();
    EXPECT_EQ(back.GetSize(), 6);
    EXPECT_EQ(back.NumberSet(), 2);
    EXPECT_TRUE(back[2] && back[5]);
    // An empty bit array selects nothing and clears what was selected before; it does not mean
    // "leave as is".
    m.FaceSelect(BitArray());
    EXPECT_EQ(m.GetFaceSel().NumberSet(), 0);
}

TEST(MNMesh, BoundingBoxThroughATransform)
{
    MNMesh m = MakeCube(1.0f);
    Matrix3 tm(1);
    tm.SetTrans(Point3(5, 0, 0));
    // With FALSE the scale leaves the translation alone: the centre stays at x 5 and the half size
    // 1 grows to 2, giving 3 to 7. Scaling the translation as well would put the centre at 10.
    tm.Scale(Point3(2, 2, 2), FALSE);
    const Box3 b = m.getBoundingBox(&tm);
    EXPECT_TRUE(Near(b.pmin, Point3(3, -2, -2)));
    EXPECT_TRUE(Near(b.pmax, Point3(7, 2, 2)));
}

// ---------------------------------------------------------------- drawing and hit testing
TEST(MNMesh, RendersFacesInTheMaterialGivenAndPutsTheWindowBack)
{
    MNMesh m = MakeCube();
    ViewExp vpt(VIEW_TOP);
    GraphicsWindow* gw = vpt.getGW();
    Material red;
    red.Kd = Point3(1, 0, 0);
    red.opacity = 0.25f;
    // Taken before rendering, for the check at the end that the window has its own material back
    // and not the red one.
    const Point3 before = gw->getMaterial(0)->Kd;
    // One of the six faces is hidden, which is why five polygons are recorded.
    m.F(4)->SetFlag(MN_HIDDEN);
    gw->setRndLimits(gw->getRndLimits() | GW_TRANSPARENCY);
    m.render(gw, &red, nullptr, 0xFF, 1);
    ASSERT_EQ(gw->getRecording().size(), 5u);
    for (const GWPrimitive& p : gw->getRecording()) {
        EXPECT_EQ(p.kind, GWPrimKind::Polygon);
        EXPECT_TRUE(Near(p.color, Point3(1, 0, 0)));
        EXPECT_FLOAT_EQ(p.opacity, 0.25f);
    }
    EXPECT_TRUE(Near(gw->getMaterial(0)->Kd, before));
}

TEST(MNMesh, FaceHitTestLogsEachFaceUnderThePointAndHonoursCulling)
{
    MNMesh m = MakeCube();
    ViewExp vpt(VIEW_TOP);
    ViewportDriver drive(vpt);
    GraphicsWindow* gw = vpt.getGW();
    IPoint2 p = drive.ToScreen(Point3(2, 3, 0));
    HitRegion hr;
    MakeHitRegion(hr, HITTYPE_POINT, 0, 4, &p);
    // Kept to check that the hit test leaves the window's limits as it found them, and to set them
    // back after the culling part.
    const DWORD limits = gw->getRndLimits();

    SubObjHitList all;
    EXPECT_TRUE(m.SubObjectHitTest(gw, gw->getMaterial(), &hr, SUBHIT_MNFACES, all));
    // Seen from above, the top and the bottom face cover the point.
    ASSERT_EQ(all.Count(), 2);
    EXPECT_EQ(all[0].index, 0);
    EXPECT_EQ(all[1].index, 1);
    EXPECT_EQ(gw->getRndLimits(), limits);

    // With back faces culled only the face turned to the viewer (+Z) is hit.
    gw->setRndLimits(limits | GW_BACKCULL);
    SubObjHitList front;
    EXPECT_TRUE(m.SubObjectHitTest(gw, gw->getMaterial(), &hr, SUBHIT_MNFACES, front));
    ASSERT_EQ(front.Count(), 1);
    EXPECT_EQ(front[0].index, 1);
    gw->setRndLimits(limits);

    // Selection filters and the first-hit stop.
    BitArray sel(6);
    sel.Set(1);
    m.FaceSelect(sel);
    SubObjHitList unsel, first, none;
    // Faces 0 and 1 both lie under the point and face 1 is selected, so asking for unselected
    // faces only leaves face 0.
    m.SubObjectHitTest(gw, nullptr, &hr, SUBHIT_MNFACES | HIT_UNSELONLY, unsel);
    ASSERT_EQ(unsel.Count(), 1);
    EXPECT_EQ(unsel[0].index, 0);
    // The same two faces are under the point, but the search ends at the first hit and logs one.
    m.SubObjectHitTest(gw, nullptr, &hr, SUBHIT_MNFACES | HIT_ABORTONHIT, first);
    EXPECT_EQ(first.Count(), 1);
    EXPECT_FALSE(m.SubObjectHitTest(gw, nullptr, &hr, HIT_ABORTONHIT, none));  // no face flag: nothing offered

    // Away from the cube nothing is hit.
    IPoint2 far = drive.ToScreen(Point3(60, 60, 0));
    MakeHitRegion(hr, HITTYPE_POINT, 0, 4, &far);
    SubObjHitList miss;
    EXPECT_FALSE(m.SubObjectHitTest(gw, nullptr, &hr, SUBHIT_MNFACES, miss));
    EXPECT_EQ(miss.Count(), 0);
}

TEST(MNMesh, SelectHitsTheMeshAsAWhole)
{
    MNMesh m = MakeCube();
    ViewExp vpt(VIEW_FRONT);
    ViewportDriver drive(vpt);
    GraphicsWindow* gw = vpt.getGW();
    // Seen from the front the cube covers x and z from -10 to 10, so (5, 5) falls on it and (50,
    // 50) further down misses.
    IPoint2 p = drive.ToScreen(Point3(5, 0, 5));
    HitRegion hr;
    MakeHitRegion(hr, HITTYPE_POINT, 0, 4, &p);
    gw->setRndLimits(gw->getRndLimits() | GW_PICK);
    gw->clearHitCode();
    EXPECT_TRUE(m.select(gw, gw->getMaterial(), &hr, TRUE));
    IPoint2 q = drive.ToScreen(Point3(50, 0, 50));
    MakeHitRegion(hr, HITTYPE_POINT, 0, 4, &q);
    // Cleared again so that the hit from the first call cannot be taken for one of the second.
    gw->clearHitCode();
    EXPECT_FALSE(m.select(gw, gw->getMaterial(), &hr, TRUE));
}

// ---------------------------------------------------------------- files
TEST(MNMesh, SavesAndLoadsExactly)
{
    MNMesh m = MakeCube(3.5f);
    // Gives one face and one vertex a flag, so the saved bytes hold more than positions and
    // corners.
    m.F(2)->SetFlag(MN_SEL);
    m.V(4)->SetFlag(MN_USER);
    MNMesh back;
    MemoryLoad load(SaveBytes(m));
    ASSERT_EQ(back.Load(&load), IO_OK);
    EXPECT_TRUE(back == m);
    EXPECT_TRUE(Near(back.GetFaceNormal(1), Point3(0, 0, 1)));  // topology rebuilt after loading
}

TEST(MNMesh, DamagedDataIsRefusedAndLeavesTheMeshAlone)
{
    // A quad takes 4 + 4 + 16 = 24 bytes, so the six faces end at 136 + 144 = 280. A change to the
    // saved layout moves these offsets, and the patches below would then hit other fields.
    const std::vector<std::uint8_t> good = SaveBytes(MakeCube());
    // Offsets: vertex count at 0, 8 vertices of 16 bytes, face count at 132, faces from 136 (degree, flags, 4 indices).
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    // Three bytes short, so the data ends inside the last corner index of the last face.
    cases.push_back({"cut short", std::vector<std::uint8_t>(good.begin(), good.end() - 3)});
    {
        auto b = good;
        PutU32(b, 0, 0x7FFFFFFF);
        cases.push_back({"huge vertex count", b});
    }
    {
        auto b = good;
        PutU32(b, 132, 1000000);
        cases.push_back({"huge face count", b});
    }
    {
        auto b = good;
        PutU32(b, 136, 2);
        cases.push_back({"face of two vertices", b});
    }
    {
        auto b = good;
        // 144 is 136 plus degree and flags, the first corner of face 0. Vertices run from 0 to 7,
        // so 8 is the smallest index that must be refused.
        PutU32(b, 144, 8);
        cases.push_back({"index past the vertices", b});
    }
    {
        auto b = good;
        PutU32(b, 4, 0x7FC00000);  // NaN x of vertex 0
        cases.push_back({"non-finite position", b});
    }
    {
        auto b = good;
        b.push_back(0);
        cases.push_back({"trailing bytes", b});
    }
    for (const Case& c : cases) {
        // The target is smaller than the cube in the data, so even a partly applied load would
        // show up against `before`.
        MNMesh m = MakeCube(1.0f);
        const MNMesh before = m;
        MemoryLoad load(c.bytes);
        EXPECT_EQ(m.Load(&load), IO_ERROR) << c.what;
        EXPECT_TRUE(m == before) << c.what;
    }
}

// ---------------------------------------------------------------- the editable-poly object
class PolyObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ip = GetCOREInterface();
        ip->SetHomeDir(WStr(home.path().toStdWString()));
        ip->ResetScene();
    }
    void TearDown() override
    {
        theHold.Reset();
        ip->ResetScene();
    }
    QTemporaryDir home;
    Interface* ip = nullptr;
};

TEST_F(PolyObjectTest, SceneFileRoundTripKeepsTheMeshAndTheBytes)
{
    auto* poly = new PolyObject(MakeCube(4.0f));
    poly->mm.F(3)->SetFlag(MN_SEL);
    INode* node = ip->CreateObjectNode(poly);
    node->SetName(L"Skin");
    // A copy taken while the object still exists; after the scene is reset the test no longer uses
    // `poly`.
    const MNMesh mesh = poly->mm;

    std::vector<std::uint8_t> first, second;
    ASSERT_TRUE(ip->SaveSceneToBytes(first));
    // Empties the scene first, so the node found by name below can only come from the loaded
    // bytes.
    ip->ResetScene();
    ASSERT_TRUE(ip->LoadSceneFromBytes(first));
    INode* back = ip->GetINodeByName(L"Skin");
    ASSERT_NE(back, nullptr);
    auto* loaded = dynamic_cast<PolyObject*>(back->GetObjectRef());
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->mm == mesh);
    ASSERT_TRUE(ip->SaveSceneToBytes(second));
    // Saving the loaded scene has to give the same bytes again, which also catches differences
    // that comparing the mesh alone would not show.
    EXPECT_EQ(first, second);
}

TEST_F(PolyObjectTest, ConvertsToItselfOnlyAndIsHitOnItsEdges)
{
    auto* poly = new PolyObject(MakeCube(10.0f));
    INode* node = ip->CreateObjectNode(poly);
    EXPECT_TRUE(poly->CanConvertToType(polyObjectClassID));
    // Converting to its own type returns the same object, not a copy, so there is no second object
    // to delete.
    EXPECT_EQ(poly->ConvertToType(0, polyObjectClassID), poly);
    EXPECT_FALSE(poly->CanConvertToType(Class_ID(1, 2)));

    ViewExp vpt(VIEW_TOP);
    ViewportDriver drive(vpt);
    // From above, x = 10 is the outline of the cube, while (2, 2) falls in the middle of a face.
    // Only the first is a hit, so a click on the surface away from the edges does not pick the
    // object.
    IPoint2 edge = drive.ToScreen(Point3(10, 0, 0));
    IPoint2 inside = drive.ToScreen(Point3(2, 2, 0));
    EXPECT_TRUE(poly->HitTest(0, node, HITTYPE_POINT, 0, 0, &edge, &vpt));
    EXPECT_FALSE(poly->HitTest(0, node, HITTYPE_POINT, 0, 0, &inside, &vpt));

    Box3 box;
    poly->GetLocalBoundBox(0, node, &vpt, box);
    EXPECT_TRUE(Near(box.pmax, Point3(10, 10, 10)));

    // A clone has its own copy of the mesh.
    DefaultRemapDir remap;
    auto* copy = static_cast<PolyObject*>(remap.CloneRef(poly));
    remap.Backpatch();
    ASSERT_NE(copy, nullptr);
    // Moves a vertex of the clone only; the original's vertex 0 must stay at (-10, -10, -10),
    // which it would not if the two shared a mesh.
    copy->mm.SetP(0, Point3(-50, 0, 0));
    EXPECT_TRUE(Near(poly->mm.P(0), Point3(-10, -10, -10)));
    ip->CreateObjectNode(copy);  // the scene owns it from here
}
