// OBJ text in and out of meshes and the scene, the editable-poly object's points and vertex selection for modifiers,
// and undoable vertex edits.
#include <orvane/core.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/mesh.h>
#include <orvane/modifier.h>
#include <orvane/node.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>

using namespace OrvaneSDK;

namespace {

// Passes the length explicitly, so the parser gets a buffer and a size rather than relying on a
// terminator. The result and the error text are the parser's own; callers that need only the
// verdict leave `error` null.
bool Parse(const std::string& text, MNMesh& m, std::wstring* error = nullptr)
{
    return ParseObjMesh(text.data(), text.size(), m, error);
}

std::wstring Path(const QTemporaryDir& dir, const char* name) { return dir.filePath(QString::fromLatin1(name)).toStdWString(); }

// A quad and a triangle sharing an edge.
MNMesh TwoFaces()
{
    // Vertices 0 and 3 belong to both faces, which makes 0-3 the shared edge. The coordinate -0.1f
    // has no exact binary form, so a round trip through text compares equal only if enough digits
    // are written.
    MNMesh m;
    m.NewVert(Point3(0, 0, 0));
    m.NewVert(Point3(1.5f, 0, 0));
    m.NewVert(Point3(1.5f, 2, 0));
    m.NewVert(Point3(0, 2, 0));
    m.NewVert(Point3(-0.1f, 1, 3.25f));
    m.NewFace({0, 1, 2, 3});
    m.NewFace({0, 3, 4});
    return m;
}

}  // namespace

// ---------------------------------------------------------------- reading and writing
TEST(ObjFile, ReadsVerticesAndFacesOfEveryCornerForm)
{
    // Mixes a CRLF line end, an exponent, an explicit plus sign, a fourth coordinate, a trailing
    // comment and records that hold no geometry. All four vertices come before the first face, so
    // the negative corners count back from vertex 4.
    const std::string text =
        "# a comment\r\n"
        "mtllib x.mtl\n"
        "o Head\n"
        "v 1 2 3\n"
        "v -1.5e1 +0.25 7 1.0   # w is passed over\n"
        "vt 0 0\n"
        "vn 0 0 1\n"
        "v 0 0 0\n"
        "v 4 4 4\n"
        "s off\n"
        "f 1/1/1 2//1 3/1\n"
        "f -1 -2 -3 1\n";
    MNMesh m;
    std::wstring error;
    ASSERT_TRUE(Parse(text, m, &error)) << QString::fromStdWString(error).toStdString();
    ASSERT_EQ(m.VNum(), 4);
    EXPECT_EQ(m.P(1), Point3(-15.0f, 0.25f, 7.0f));
    ASSERT_EQ(m.FNum(), 2);
    // Only the number before the first slash picks the vertex, and OBJ counts from 1, so 1/1/1
    // 2//1 3/1 becomes 0 1 2.
    EXPECT_EQ(m.F(0)->vtx, (std::vector<int>{0, 1, 2}));
    // Negative corners count back from the last vertex read: with four read, -1 is index 3, -2 is
    // 2 and -3 is 1. The plain 1 in the same face is index 0.
    EXPECT_EQ(m.F(1)->vtx, (std::vector<int>{3, 2, 1, 0}));
}

TEST(ObjFile, DamagedTextIsRefusedWithItsLineAndLeavesTheMeshAlone)
{
    // Line numbers in the messages count from 1. In the cases with three vertices, 4 and -4 each
    // lie one step outside the range, 0 names nothing because counting starts at 1, and the long
    // number fits no ordinary integer. 1e39 is a valid decimal but larger than a float can hold.
    struct Case {
        const char* text;
        const wchar_t* error;
    } cases[] = {
        {"v 1 2\n", L"line 1: a vertex needs three coordinates"},
        {"v 1 2 x\n", L"line 1: a vertex coordinate is not a finite number"},
        {"v 1 2 nan\n", L"line 1: a vertex coordinate is not a finite number"},
        {"v 1 2 1e39\n", L"line 1: a vertex coordinate is not a finite number"},
        {"v 0 0 0\nv 1 0 0\nf 1 2\n", L"line 3: a face needs at least three corners"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 4\n", L"line 4: a face corner names no vertex read so far"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 0 1 2\n", L"line 4: a face corner names no vertex read so far"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf -4 1 2\n", L"line 4: a face corner names no vertex read so far"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 9999999999999999999999 2\n",
         L"line 4: a face corner names no vertex read so far"},
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 2\n", L"line 4: a face uses the same vertex twice in a row"},
    };
    for (const Case& c : cases) {
        // Starts from a filled mesh, so a parser that cleared it or added vertices before finding
        // the bad line would fail the comparison with `before`.
        MNMesh m = TwoFaces();
        const MNMesh before = m;
        std::wstring error;
        EXPECT_FALSE(Parse(c.text, m, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_TRUE(m == before) << c.text;
    }
    // Nothing at all is an empty mesh.
    MNMesh m = TwoFaces();
    // A null pointer is accepted together with size 0. This counts as a success, so unlike the
    // refused texts it replaces the old contents and leaves the mesh empty.
    EXPECT_TRUE(ParseObjMesh(nullptr, 0, m));
    EXPECT_TRUE(m.IsEmpty());
}

TEST(ObjFile, WritesTextThatReadsBackExactlyAndRunsIndicesOnAcrossParts)
{
    const MNMesh a = TwoFaces();
    MNMesh b;
    // One very small value and one close to the float limit, so the writer has to keep full
    // precision at both ends of the range.
    b.NewVert(Point3(0.1f, 1e-7f, -3.4e38f));
    b.NewVert(Point3(1, 0, 0));
    b.NewVert(Point3(0, 1, 0));
    b.NewFace({0, 1, 2});
    // Only part B gets a matrix. A has a null one, and its points are expected back unchanged.
    Matrix3 shift(1);
    shift.SetTrans(Point3(10, 0, 0));
    const std::string text = FormatObjMesh({{L"A", &a, nullptr}, {L"B", &b, &shift}});
    EXPECT_NE(text.find("o A\n"), std::string::npos);
    EXPECT_NE(text.find("o B\n"), std::string::npos);
    // A takes the OBJ numbers 1 to 5, so corners 0 1 2 of B are written as 6 7 8.
    EXPECT_NE(text.find("\nf 6 7 8\n"), std::string::npos);

    MNMesh back;
    ASSERT_TRUE(Parse(text, back));
    ASSERT_EQ(back.VNum(), 8);
    for (int i = 0; i < a.VNum(); ++i)
        EXPECT_EQ(back.P(i), a.P(i));
    // Index 5 is the first vertex of B: its x of 0.1 plus the shift of 10 gives 10.1, while y and
    // z stay as they were.
    EXPECT_EQ(back.P(5), Point3(10.1f, 1e-7f, -3.4e38f));
    EXPECT_EQ(back.F(1)->vtx, a.F(1)->vtx);
    EXPECT_EQ(back.F(2)->vtx, (std::vector<int>{5, 6, 7}));
}

TEST(ObjFile, AFailedWriteKeepsTheOldFile)
{
    QTemporaryDir dir;
    const MNMesh m = TwoFaces();
    const std::wstring path = Path(dir, "mesh.obj");
    std::wstring error;
    ASSERT_TRUE(WriteObjMeshFile(path, {{L"", &m, nullptr}}, &error));
    MNMesh back;
    ASSERT_TRUE(ReadObjMeshFile(path, back));
    EXPECT_TRUE(back == m);

    // A folder that does not exist, and a folder in place of the file.
    EXPECT_FALSE(WriteObjMeshFile(Path(dir, "missing/mesh.obj"), {{L"", &m, nullptr}}, &error));
    EXPECT_FALSE(error.empty());
    // A folder already holds the name, so it can be neither written nor read as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.obj")));
    EXPECT_FALSE(WriteObjMeshFile(Path(dir, "folder.obj"), {{L"", &m, nullptr}}));
    EXPECT_FALSE(ReadObjMeshFile(Path(dir, "folder.obj"), back, &error));
    EXPECT_EQ(error, L"cannot read the file: " + Path(dir, "folder.obj") + L": Is a directory");
    EXPECT_FALSE(ReadObjMeshFile(Path(dir, "none.obj"), back));
    // Both failed reads were handed `back`, and it still holds the mesh from the one successful
    // read.
    EXPECT_TRUE(back == m);
}

// ---------------------------------------------------------------- the scene
class MeshSceneTest : public ::testing::Test {
protected:
    // The interface and theHold are shared by all tests in the process, so the scene and the undo
    // steps are emptied before and after each test.
    void SetUp() override
    {
        ip = GetCOREInterface();
        ip->SetHomeDir(WStr(home.path().toStdWString()));
        ip->ResetScene();
        theHold.Reset();
        theHold.ClearUndoBuffer();
    }
    void TearDown() override
    {
        theHold.Reset();
        theHold.ClearUndoBuffer();
        ip->ResetScene();
    }
    // The temporary folder lives as long as the fixture, so it is still there while TearDown
    // resets the scene.
    QTemporaryDir home;
    Interface* ip = nullptr;
};

// Moves every point up by `lift` (a deformer through the pipeline).
class LiftModifier : public OSModifier {
public:
    explicit LiftModifier(float lift) : lift(lift) {}
    void DeleteThis() override { delete this; }
    Class_ID ClassID() override { return Class_ID(0x4D455348, 1); }
    RefTargetHandle Clone(RemapDir& remap) override { return new LiftModifier(lift); }
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    // Neither this method nor Map looks at a selection. Every point Map is given gets lifted, so
    // limiting the effect to selected points is left to what lies behind Deform. `up` is a local
    // and may be used only during the call.
    void ModifyObject(TimeValue, ModContext&, ObjectState* os, INode*) override
    {
        struct Up : Deformer {
            float d;
            Point3 Map(int, Point3 p) override { return p + Point3(0, 0, d); }
        } up;
        up.d = lift;
        os->obj->Deform(&up, TRUE);
    }
    float lift;
};

TEST_F(MeshSceneTest, ModifiersMoveTheVerticesOfAPolyObjectAndASelectionLimitsThem)
{
    auto* poly = new PolyObject(TwoFaces());
    INode* node = ip->CreateObjectNode(poly);
    EXPECT_TRUE(poly->IsDeformable());
    EXPECT_EQ(poly->NumPoints(), 5);
    EXPECT_EQ(poly->GetPoint(4), Point3(-0.1f, 1, 3.25f));
    // Index 5 is one past the last point and gives the zero point instead of failing.
    EXPECT_EQ(poly->GetPoint(5), Point3());
    EXPECT_FALSE(poly->HasPointSelection());

    IDerivedObject* derived = CreateDerivedObject(poly);
    // The node now refers to the derived object, with `poly` as the base beneath it. Edits to
    // `poly` and results of the pipeline can therefore be checked separately.
    node->SetObjectRef(derived);
    ASSERT_TRUE(derived->AddModifier(new LiftModifier(2.0f)));
    Object* result = node->EvalWorldState(0).obj;
    ASSERT_NE(result, poly);  // a copy is deformed, the base mesh stays
    EXPECT_EQ(result->GetPoint(1), Point3(1.5f, 0, 2));
    EXPECT_EQ(poly->GetPoint(1), Point3(1.5f, 0, 0));

    // Selecting vertices 1 and 3 (undoably): only they move.
    BitArray sel(5);
    sel.Set(1);
    sel.Set(3);
    // Begin and Accept bracket the change, which makes it one step for Undo and Redo below.
    theHold.Begin();
    ASSERT_TRUE(SetPolyVertexSelection(poly, sel));
    theHold.Accept(L"Select");
    EXPECT_TRUE(poly->HasPointSelection());
    EXPECT_TRUE(poly->IsPointSelected(3));
    EXPECT_FALSE(poly->IsPointSelected(0));
    // Evaluated again after the selection changed, as the earlier result was made without it.
    // Point 1 is lifted by 2 and point 0 stays at height 0.
    result = node->EvalWorldState(0).obj;
    EXPECT_EQ(result->GetPoint(1), Point3(1.5f, 0, 2));
    EXPECT_EQ(result->GetPoint(0), Point3(0, 0, 0));
    ASSERT_TRUE(theHold.Undo());
    EXPECT_FALSE(poly->HasPointSelection());
    // Without a selection the modifier acts on all points again, so point 0 is back at height 2.
    EXPECT_EQ(node->EvalWorldState(0).obj->GetPoint(0), Point3(0, 0, 2));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_TRUE(poly->IsPointSelected(1));
}

TEST_F(MeshSceneTest, SetVertexIsUndoableAndReachesThePipeline)
{
    auto* poly = new PolyObject(TwoFaces());
    INode* node = ip->CreateObjectNode(poly);
    IDerivedObject* derived = CreateDerivedObject(poly);
    node->SetObjectRef(derived);
    derived->AddModifier(new LiftModifier(1.0f));
    EXPECT_EQ(node->EvalWorldState(0).obj->GetPoint(2), Point3(1.5f, 2, 1));

    theHold.Begin();
    EXPECT_TRUE(SetPolyVertex(poly, 2, Point3(5, 5, 5)));
    // The mesh has vertices 0 to 4, so index 5 is refused, as is a null object on the next line.
    // The step accepted afterwards still undoes the one valid move.
    EXPECT_FALSE(SetPolyVertex(poly, 5, Point3(5, 5, 5)));
    EXPECT_FALSE(SetPolyVertex(nullptr, 0, Point3()));
    theHold.Accept(L"Move");
    // The edit changes the base point to z 5 and the modifier adds 1, giving 6. This shows that
    // the edit reaches a pipeline that had already been evaluated.
    EXPECT_EQ(node->EvalWorldState(0).obj->GetPoint(2), Point3(5, 5, 6));
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(node->EvalWorldState(0).obj->GetPoint(2), Point3(1.5f, 2, 1));
    ASSERT_TRUE(theHold.Redo());
    // Read from the base object, so the modifier's lift of 1 is not included.
    EXPECT_EQ(poly->GetPoint(2), Point3(5, 5, 5));
}

TEST_F(MeshSceneTest, ImportAndExportGoThroughTheSceneInWorldSpace)
{
    QTemporaryDir dir;
    const MNMesh mesh = TwoFaces();
    const std::wstring in = Path(dir, "face.obj");
    ASSERT_TRUE(WriteObjMeshFile(in, {{L"", &mesh, nullptr}}));

    std::wstring error;
    INode* a = ImportObjFile(in, &error);
    ASSERT_NE(a, nullptr) << QString::fromStdWString(error).toStdString();
    // The part was written without a name, and the node takes the file name without its extension.
    EXPECT_EQ(std::wstring(a->GetName()), L"face");
    INode* b = ImportObjFile(in);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(std::wstring(b->GetName()), L"face");  // made unique
    auto* poly = dynamic_cast<PolyObject*>(a->GetObjectRef());
    ASSERT_NE(poly, nullptr);
    EXPECT_TRUE(poly->mm == mesh);

    Matrix3 tm(1);
    tm.SetTrans(Point3(0, 0, 100));
    // Moves only the second node, so the two copies of the mesh can be told apart in the exported
    // file.
    b->SetNodeTM(0, tm);
    const std::wstring out = Path(dir, "out.obj");
    // The null entry in the node list is passed over and does not make the export fail.
    ASSERT_TRUE(ExportObjFile(out, {a, b, nullptr}, 0, &error));
    MNMesh back;
    ASSERT_TRUE(ReadObjMeshFile(out, back));
    ASSERT_EQ(back.VNum(), 10);
    EXPECT_EQ(back.P(4), mesh.P(4));
    // Each node adds five vertices, so index 9 is vertex 4 of the second one. Its height is raised
    // by 100 because the export writes world positions.
    EXPECT_EQ(back.P(9), mesh.P(4) + Point3(0, 0, 100));

    // Nothing to export, and a file that cannot be read, change nothing.
    INode* empty = ip->CreateObjectNode(nullptr);
    EXPECT_FALSE(ExportObjFile(Path(dir, "none.obj"), {empty}, 0, &error));
    EXPECT_EQ(error, L"no polygon mesh to export");
    EXPECT_FALSE(QFile::exists(QString::fromStdWString(Path(dir, "none.obj"))));
    // Counted after the empty node was created, so the comparison sees only what the failed import
    // did.
    const int before = ip->GetRootNode()->NumberOfChildren();
    EXPECT_EQ(ImportObjFile(Path(dir, "missing.obj"), &error), nullptr);
    EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), before);
}
