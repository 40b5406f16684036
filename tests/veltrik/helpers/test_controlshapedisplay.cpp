// What a control shape shows and how clicks hit it: the tripod's labels, the IK/FK letters, the gizmo box, the
// selector polygons; boxes; the node and polygon hit tests; sub-object levels, the selection at level 2 with its
// undo, and the gizmo tools.
#include "controlshape_fixture.h"

#include "helpers/shapecatalog.h"

#include <algorithm>

using namespace cstest;

namespace {

class DisplayTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        shape = MakeShape(&node, L"Ctrl");
        node->SetWireColor(0x0000FF);  // red
    }

    // Draws the shape into the top view's window and answers the recording.
    const std::vector<GWPrimitive>& Draw(int flags = 0)
    {
        GraphicsWindow* gw = view.vpt.getGW();
        gw->resetForRedraw();
        shape->Display(0, node, &view.vpt, flags);
        return gw->getRecording();
    }
    std::vector<const GWPrimitive*> Of(GWPrimKind kind)
    {
        std::vector<const GWPrimitive*> out;
        for (const GWPrimitive& p : view.vpt.getGW()->getRecording())
            if (p.kind == kind)
                out.push_back(&p);
        return out;
    }
    // The outlines drawn in world space, as point lists.
    std::vector<std::vector<Point3>> Polylines()
    {
        std::vector<std::vector<Point3>> out;
        for (const GWPrimitive* p : Of(GWPrimKind::Polyline))
            out.push_back(p->world);
        return out;
    }
    void EnterLevel(int level)
    {
        core()->SetCurEditObject(shape);
        shape->BeginEditParams(ip(), 0);
        core()->SetSubObjectLevel(level);
    }
    void TearDown() override
    {
        if (shape && shape->ip)
            shape->EndEditParams(ip(), 0);
        Fixture::TearDown();
    }

    ControlShape* shape = nullptr;
    INode* node = nullptr;
    TopView view;
};

struct Centres : SubObjAxisCallback {
    std::vector<Point3> centres;
    std::vector<Matrix3> tms;
    void Center(Point3 c, int) override { centres.push_back(c); }
    void TM(Matrix3 tm, int) override { tms.push_back(tm); }
    int Type() override { return 0; }
};

}  // namespace

// ---------------------------------------------------------------- overlays
TEST_F(DisplayTest, TripodLabelsSitAtHalfTheExtents)
{
    shape->pblock->SetValue(cs_type, 0, static_cast<int>(ControlShapeType::AxisTripod));
    shape->pblock->SetValue(cs_uniform, 0, 0);
    shape->pblock->SetValue(cs_width, 0, 40.0f);
    shape->pblock->SetValue(cs_length, 0, 20.0f);
    shape->pblock->SetValue(cs_height, 0, 10.0f);
    Draw();
    const auto texts = Of(GWPrimKind::Text);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0]->text, L"x");
    EXPECT_TRUE(Near(texts[0]->world[0], Point3(20, 0, 0)));
    EXPECT_TRUE(Near(texts[1]->world[0], Point3(0, 10, 0)));
    EXPECT_TRUE(Near(texts[2]->world[0], Point3(0, 0, 5)));
    EXPECT_TRUE(Near(texts[0]->color, Point3(1, 0, 0))) << "labels take the wire colour";
    EXPECT_GE(Of(GWPrimKind::Polyline).size(), 3u) << "the spline is drawn too";

    // Other types draw no labels; draw-on-top takes only the z-buffer off the overlays.
    shape->pblock->SetValue(cs_draw_on_top, 0, 1);
    Draw();
    for (const GWPrimitive* t : Of(GWPrimKind::Text))
        EXPECT_EQ(t->limits & GW_Z_BUFFER, 0u);
    for (const GWPrimitive* p : Of(GWPrimKind::Polyline))
        EXPECT_NE(p->limits & GW_Z_BUFFER, 0u) << "the spline keeps the z-buffer";
    shape->pblock->SetValue(cs_type, 0, static_cast<int>(ControlShapeType::Circle));
    Draw();
    EXPECT_TRUE(Of(GWPrimKind::Text).empty());
}

TEST_F(DisplayTest, IKFKShapeWithoutAChainShowsIKFacingTheViewer)
{
    shape->pblock->SetValue(cs_type, 0, static_cast<int>(ControlShapeType::IKFK));
    shape->pblock->SetValue(cs_size, 0, 10.0f);
    shape->UpdateShape(0);
    EXPECT_EQ(shape->shape.SplineCount(), 0);
    Draw();
    const auto lines = Polylines();
    ASSERT_EQ(lines.size(), 2u) << "I and K";
    EXPECT_EQ(lines[0].size(), 4u);
    EXPECT_EQ(lines[1].size(), 12u);
    // Unit coordinates times size / 2, in the camera plane (the top view looks down Z).
    EXPECT_NEAR(lines[0][0].x, -0.461f * 5.0f, 1e-3f);
    EXPECT_NEAR(lines[0][0].y, -0.6316f * 5.0f, 1e-3f);

    // The IK/FK box adds the letters' square to the bounds.
    Box3 box;
    shape->GetWorldBoundBox(0, node, &view.vpt, box);
    EXPECT_FALSE(box.IsEmpty());
    EXPECT_NEAR(box.pmax.x, 5.0f, 1e-3f);
}

TEST_F(DisplayTest, GizmoBoxFollowsTheTypeAtLevelOne)
{
    shape->pblock->SetValue(cs_type, 0, static_cast<int>(ControlShapeType::Rectangle));
    shape->pblock->SetValue(cs_uniform, 0, 0);
    shape->pblock->SetValue(cs_width, 0, 30.0f);
    shape->pblock->SetValue(cs_length, 0, 10.0f);
    shape->pblock->SetValue(cs_warp_axis, 0, 1);
    EnterLevel(1);
    ASSERT_EQ(shape->subObjectLevel, 1);
    Draw();
    ASSERT_EQ(Of(GWPrimKind::Marker).size(), 1u);
    EXPECT_EQ(Of(GWPrimKind::Marker)[0]->marker, SM_HOLLOW_BOX_MRKR);
    // The two rectangles and four edges are the last six lines; with warp axis 1 the box is as high as it is wide.
    const auto lines = Polylines();
    ASSERT_GE(lines.size(), 6u);
    Box3 box;
    for (size_t i = lines.size() - 6; i < lines.size(); ++i)
        for (const Point3& p : lines[i])
            box += p;
    EXPECT_TRUE(Near(box.pmin, Point3(-15, -5, -15)));
    EXPECT_TRUE(Near(box.pmax, Point3(15, 5, 15)));
    core()->SetSubObjectLevel(0);
    Draw();
    EXPECT_TRUE(Of(GWPrimKind::Marker).empty());
}

TEST_F(DisplayTest, DisplayMatrixAppliesGizmoAxisAndFacing)
{
    Matrix3 gizmo = TransMatrix(Point3(1, 2, 3));
    shape->pblock->SetValue(cs_gizmo, 0, gizmo);
    const Matrix3 obj = TransMatrix(Point3(10, 0, 0));
    EXPECT_TRUE(Near(shape->GetDisplayTM(0, obj, &view.vpt, false), TransMatrix(Point3(11, 2, 3))));
    shape->pblock->SetValue(cs_axis, 0, 0);
    const Matrix3 axis0 = shape->GetDisplayTM(0, obj, &view.vpt, false);
    EXPECT_TRUE(Near(Point3(0, 0, 1) * axis0, Point3(12, 2, 3))) << "local Z runs along object X";
    // An axis outside 0..2 is stored as given and gives no axis frame, in the display and in the shape matrix.
    for (int axis : {-1, 3}) {
        shape->pblock->SetValue(cs_axis, 0, axis);
        EXPECT_EQ(shape->pblock->GetInt(cs_axis, 0), axis);
        EXPECT_TRUE(Near(shape->GetDisplayTM(0, obj, &view.vpt, false), TransMatrix(Point3(11, 2, 3)))) << axis;
        EXPECT_TRUE(Near(shape->GetShapeTM(0), gizmo)) << axis;
    }
    shape->pblock->SetValue(cs_axis, 0, 0);
    // Facing the camera keeps the position and flattens depth.
    const Matrix3 facing = shape->GetDisplayTM(0, obj, &view.vpt, true);
    EXPECT_TRUE(Near(facing.GetTrans(), Point3(11, 2, 3)));
    EXPECT_NEAR(Length(facing.GetRow(2)), 0.001f, 1e-5f);
    // Constant screen size scales by the view's world width.
    shape->pblock->SetValue(cs_constant_screen_size, 0, 1);
    const Matrix3 constant = shape->GetDisplayTM(0, obj, &view.vpt, false);
    EXPECT_NEAR(Length(constant.GetRow(0)), 0.005f * 200.0f, 1e-3f);

    ControlShape loading(TRUE);
    EXPECT_TRUE(Near(loading.GetDisplayTM(0, obj, &view.vpt, false), Matrix3(1)));
}

// ---------------------------------------------------------------- the selector
class SelectorTest : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        Matrix3 tm(1);
        tm.SetTrans(Point3(-150, -150, 0));  // well away from the selector mesh
        node->SetNodeTM(0, tm);
        grid = MakeMeshNode(MakeGrid(4), Point3(), L"Skin");  // 16 faces from (0, 0) to (40, 40)
        UseSelector(shape, grid);
        theHold.ClearUndoBuffer();
    }
    static Point3 FaceCentre(int f) { return Point3((f % 4) * 10.0f + 5.0f, (f / 4) * 10.0f + 5.0f, 0.0f); }
    int ClickFaces(const Point3& world)
    {
        IPoint2 p = view.At(world);
        view.vpt.ClearSubObjHitList();
        return shape->HitTest(0, node, HITTYPE_POINT, 0, 0, &p, &view.vpt, nullptr);
    }
    void PickFace(const Point3& world, BOOL selected = TRUE, BOOL invert = FALSE)
    {
        ClickFaces(world);
        theHold.Begin();
        shape->SelectSubComponent(view.vpt.GetSubObjHitList().ClosestHit(), selected, FALSE, invert);
        theHold.Accept(L"Select");
    }
    int NodeHit(const Point3& world)
    {
        IPoint2 p = view.At(world);
        return shape->HitTest(0, node, HITTYPE_POINT, 0, 0, &p, &view.vpt);
    }
    INode* grid = nullptr;
};

TEST_F(SelectorTest, ChosenPolygonsDrawPushedAndPickTheShape)
{
    shape->SetSelectorFaceSel(BitArray(16));
    BitArray sel(16);
    sel.Set(5);
    shape->SetSelectorFaceSel(sel);
    shape->pblock->SetValue(cs_selector_push_value, 0, 2.0f);
    Draw();
    const auto faces = Of(GWPrimKind::Polygon);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_NEAR(faces[0]->world[0].z, 2.0f, 1e-4f) << "pushed out along the normals";
    EXPECT_NEAR(faces[0]->opacity, 0.25f, 1e-4f) << "unselected node: the unselected opacity";
    EXPECT_NE(faces[0]->limits & GW_TRANSPARENCY, 0u);
    Box3 box;
    shape->GetWorldBoundBox(0, node, &view.vpt, box);
    EXPECT_TRUE(box.Contains(FaceCentre(5) + Point3(0, 0, 2)));

    // The polygon picks the node; elsewhere on the mesh nothing does. Switched off, it still picks.
    EXPECT_TRUE(NodeHit(FaceCentre(5)));
    EXPECT_FALSE(NodeHit(FaceCentre(0)));
    shape->pblock->SetValue(cs_selector_active, 0, 0);
    Draw();
    EXPECT_TRUE(Of(GWPrimKind::Polygon).empty());
    EXPECT_TRUE(NodeHit(FaceCentre(5)));
    // The spline itself is clickable through the host's spline test.
    EXPECT_TRUE(NodeHit(Point3(-150, -140, 0)));
}

TEST_F(SelectorTest, ACopyNeitherDrawsNorPicksTheOriginalsPolygons)
{
    BitArray sel(16);
    sel.Set(5);
    shape->SetSelectorFaceSel(sel);
    DefaultRemapDir remap;
    auto* copy = dynamic_cast<ControlShape*>(remap.CloneRef(shape));
    remap.Backpatch();
    ASSERT_NE(copy, nullptr);
    INode* copyNode = core()->CreateObjectNode(copy);
    copyNode->SetNodeTM(0, node->GetNodeTM(0));
    ASSERT_EQ(copy->GetSelectorNode(), grid);

    IPoint2 chosen = view.At(FaceCentre(5));
    EXPECT_TRUE(NodeHit(FaceCentre(5)));
    EXPECT_FALSE(copy->HitTest(0, copyNode, HITTYPE_POINT, 0, 0, &chosen, &view.vpt));
    EXPECT_TRUE(copy->GetSelectorBox(0).IsEmpty());
    view.vpt.getGW()->resetForRedraw();
    copy->Display(0, copyNode, &view.vpt, 0);
    EXPECT_TRUE(Of(GWPrimKind::Polygon).empty());
    Draw();
    EXPECT_EQ(Of(GWPrimKind::Polygon).size(), 1u);
}

TEST_F(SelectorTest, LevelTwoSelectionGrowsInvertsAndUndoes)
{
    EnterLevel(2);
    ASSERT_EQ(shape->subObjectLevel, 2);
    ASSERT_GT(ClickFaces(FaceCentre(6)), 0);
    PickFace(FaceCentre(6));
    EXPECT_EQ(shape->faceSel.GetSize(), 7) << "grown to the index + 1";
    EXPECT_TRUE(shape->faceSel[6]);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Select"));
    PickFace(FaceCentre(6), TRUE, TRUE);
    EXPECT_FALSE(shape->faceSel[6]);
    theHold.Undo();
    EXPECT_TRUE(shape->faceSel[6]);

    // Invert and select all size the selection by the mesh, even before a polygon was clicked at this level.
    theHold.Begin();
    shape->InvertSelection(2);
    theHold.Accept(L"Invert");
    EXPECT_EQ(shape->faceSel.GetSize(), 16);
    EXPECT_EQ(shape->faceSel.NumberSet(), 15);
    theHold.Begin();
    shape->ClearSelection(2);
    theHold.Accept(L"Clear");
    EXPECT_EQ(shape->faceSel.GetSize(), 0);
    core()->SetSubObjectLevel(0);
    core()->SetSubObjectLevel(2);
    shape->InvertSelection(2);
    EXPECT_EQ(shape->faceSel.NumberSet(), 16) << "inverting nothing selects every polygon";
    theHold.Begin();
    shape->InvertSelection(2);
    theHold.Accept(L"Invert");
    EXPECT_EQ(shape->faceSel.GetSize(), 0) << "inverting everything leaves an empty selection";
    theHold.Undo();
    EXPECT_EQ(shape->faceSel.NumberSet(), 16);

    // Centres and matrices of the chosen polygons.
    BitArray one(16);
    one.Set(0);
    shape->SetSelectorFaceSel(one);
    Centres c;
    shape->GetSubObjectCenters(&c, 0, node, nullptr);
    ASSERT_EQ(c.centres.size(), 1u);
    EXPECT_TRUE(Near(c.centres[0], Point3(5, 5, 0.1f), 1e-3f));

    // Outside level 2 (or with the selector off) the selection stays as it is.
    core()->SetSubObjectLevel(1);
    shape->SelectAll(1);
    EXPECT_EQ(shape->faceSel.NumberSet(), 1);
}

TEST_F(SelectorTest, GizmoToolsEditTheGizmoAtLevelOne)
{
    EnterLevel(1);
    Matrix3 partm(1), axis(1);
    Point3 move(1, 2, 3);
    shape->Move(0, partm, axis, move);
    EXPECT_TRUE(Near(shape->GetGizmoPos(), Point3(1, 2, 3)));
    Point3 scale(2, 2, 2);
    shape->Scale(0, partm, axis, scale);
    EXPECT_TRUE(Near(shape->GetGizmoScale(), Point3(2, 2, 2)));
    Centres c;
    shape->GetSubObjectCenters(&c, 0, node, nullptr);
    ASSERT_EQ(c.centres.size(), 1u);
    EXPECT_TRUE(Near(c.centres[0], (shape->GetGizmoTM() * node->GetObjectTM(0)).GetTrans()));
    EXPECT_EQ(std::wstring(shape->GetSubObjType(-1)->GetName()), L"Gizmo");
    EXPECT_EQ(std::wstring(shape->GetSubObjType(1)->GetName()), L"Selector Polygon");
    EXPECT_EQ(shape->GetSubObjType(2), nullptr);
}
