// The sub-objects of the control helper: command modes by level, the gizmo transforms, the polygon selector (hit
// tests, selection with undo, the mesh caches, pushed polygons, back faces), centres and the drawing of the
// selector and the gizmo marker.
#include "controlhelper_fixture.h"

#include "maths.h"

#include <orvane/paramblock.h>

using namespace chtest;

namespace {

// Gives each test a helper on its own node, a grid to choose polygons from and a top view. The
// selector is not connected yet: a test calls UseSelector, enters a level with ActivateSubobjSel
// and then clicks through ClickFaces or PickFace.
class SubObjectTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        helper = MakeHelper(&helperNode, L"Ctrl");
        Matrix3 tm(1);
        tm.SetTrans(Point3(-150, -150, 0));  // well away from the selector mesh
        helperNode->SetNodeTM(0, tm);
        grid = MakeMeshNode(MakeGrid(4), Point3(), L"Skin");  // 16 faces from (0, 0) to (40, 40)
        // Several tests count undo entries or undo step by step, so nothing recorded during the
        // setup may remain.
        theHold.ClearUndoBuffer();
    }

    // The centre of grid face f (row f / 4, column f % 4).
    static Point3 FaceCentre(int f) { return Point3((f % 4) * 10.0f + 5.0f, (f / 4) * 10.0f + 5.0f, 0.0f); }

    // A sub-object click at a world point: the hits the helper logs.
    int ClickFaces(const Point3& world)
    {
        IPoint2 p = view.At(world);
        // The hit list belongs to the view and outlives a call, so hits of an earlier click would
        // be counted again and could even win as the closest.
        view.vpt.ClearSubObjHitList();
        // The null at the end selects the sub-object form of HitTest, which logs its hits in the
        // view. The same call without it asks whether the helper as a whole is hit.
        return helper->HitTest(0, helperNode, HITTYPE_POINT, 0, 0, &p, &view.vpt, nullptr);
    }

    // Chooses the closest face under a world point as the host's selection tool does: one undo step.
    void PickFace(const Point3& world, BOOL selected = TRUE, BOOL invert = FALSE)
    {
        // The click fills the list from which ClosestHit chooses, so it has to come first. The
        // selection itself runs between Begin and Accept, which is what turns it into one undo
        // step.
        ClickFaces(world);
        theHold.Begin();
        // The FALSE in the middle limits the change to the one record passed in, and not the
        // records that follow it in the list.
        helper->SelectSubComponent(view.vpt.GetSubObjHitList().ClosestHit(), selected, FALSE, invert);
        theHold.Accept(L"Select");
    }

    ControlHelper* helper = nullptr;
    INode* helperNode = nullptr;
    INode* grid = nullptr;
    TopView view;
};

// Collects what GetSubObjectCenters and GetSubObjectTMs report through their callback, so one
// object can serve both calls. The ids that come with the values are dropped.
struct Centres : SubObjAxisCallback {
    std::vector<Point3> centres;
    std::vector<Matrix3> tms;
    void Center(Point3 c, int) override { centres.push_back(c); }
    void TM(Matrix3 tm, int) override { tms.push_back(tm); }
    int Type() override { return 0; }
};

// The result points into the window's recording, so it has to be fetched again once the recording
// is cleared. It is null when nothing of that kind was drawn.
const GWPrimitive* FirstOf(const GraphicsWindow& gw, GWPrimKind kind)
{
    for (const GWPrimitive& p : gw.getRecording())
        if (p.kind == kind)
            return &p;
    return nullptr;
}

int CountOf(const GraphicsWindow& gw, GWPrimKind kind)
{
    int n = 0;
    for (const GWPrimitive& p : gw.getRecording())
        n += p.kind == kind ? 1 : 0;
    return n;
}

}  // namespace

// ---------------------------------------------------------------- levels and modes
TEST_F(SubObjectTest, LevelsOfferTheirModesAndTheModesLiveWhileEditing)
{
    // The modes belong to the class and not to one helper: they are made here and gone after
    // EndEditParams. Tests that need a level but no modes skip this call.
    helper->BeginEditParams(ip(), 0);
    ASSERT_NE(ControlHelper::modes.move, nullptr);
    ASSERT_NE(ControlHelper::modes.select, nullptr);
    EXPECT_EQ(ControlHelper::modes.move->GetObject(), helper);

    XFormModes gizmo;
    helper->ActivateSubobjSel(1, gizmo);
    EXPECT_EQ(gizmo.move, ControlHelper::modes.move);
    EXPECT_EQ(gizmo.rotate, ControlHelper::modes.rotate);
    // The plain scale slot takes the non-uniform mode, as uniform scaling has a slot of its own.
    EXPECT_EQ(gizmo.scale, ControlHelper::modes.nuscale);
    EXPECT_EQ(gizmo.uscale, ControlHelper::modes.uscale);
    EXPECT_EQ(gizmo.squash, ControlHelper::modes.squash);
    EXPECT_EQ(gizmo.select, nullptr);
    EXPECT_EQ(helper->GetSubObjectLevel(), 1);
    // -1 asks for the level that is active now, while 0 and up count the levels from the first: 1
    // is the polygon level and 2 is past the end.
    EXPECT_EQ(std::wstring(helper->GetSubObjType(-1)->GetName()), L"Gizmo");

    XFormModes polys;
    helper->ActivateSubobjSel(2, polys);
    // Polygons can be chosen but not transformed, so the other slots must come back null and not
    // keep a mode of the gizmo level.
    EXPECT_EQ(polys.move, nullptr);
    EXPECT_EQ(polys.rotate, nullptr);
    EXPECT_EQ(polys.scale, nullptr);
    EXPECT_EQ(polys.uscale, nullptr);
    EXPECT_EQ(polys.squash, nullptr);
    EXPECT_EQ(polys.select, ControlHelper::modes.select);
    EXPECT_EQ(std::wstring(helper->GetSubObjType(1)->GetName()), L"Selector Polygon");
    EXPECT_EQ(std::wstring(helper->GetSubObjType(1)->GetIconPath()),
              L"CommandPanel/Modify/ModifierStack/PloygonStack");
    EXPECT_EQ(helper->GetSubObjType(2), nullptr);

    XFormModes none;
    helper->ActivateSubobjSel(0, none);
    EXPECT_EQ(helper->GetSubObjType(-1), nullptr);

    helper->EndEditParams(ip(), 0);
    EXPECT_EQ(ControlHelper::modes.move, nullptr);
    EXPECT_EQ(ControlHelper::modes.select, nullptr);
    EXPECT_EQ(helper->ip, nullptr);
}

// ---------------------------------------------------------------- the gizmo
TEST_F(SubObjectTest, GizmoMovesRotatesAndScalesInTheAxisFrame)
{
    // The object's own frame serves as both matrices, so the ten units along X reach the gizmo
    // unchanged and the node's place at (-150, -150, 0) drops out.
    Matrix3 local = helperNode->GetObjectTM(0);
    Point3 d(10, 0, 0);
    theHold.Begin();
    helper->Move(0, local, local, d);
    theHold.Accept(L"Move");
    EXPECT_TRUE(Near(helper->GetGizmoPos(), Point3(10, 0, 0)));
    theHold.Undo();
    EXPECT_TRUE(Near(helper->GetGizmoPos(), Point3(0, 0, 0)));

    // The axis frame 10 units along X from the object's origin: the gizmo turns about it.
    Matrix3 partm(1);
    Matrix3 axis(1);
    axis.SetTrans(Point3(10, 0, 0));
    Quat quarter(AngAxis(Point3(0, 0, 1), 1.5707964f));
    // The gizmo starts at the origin, 10 units from the turning point. A quarter turn keeps that
    // distance and takes it to x = 10 with y at 10 or -10; the checks leave the direction of the
    // turn open.
    helper->Rotate(0, partm, axis, quarter);
    const Point3 turned = helper->GetGizmoPos();
    EXPECT_NEAR(Length(turned - Point3(10, 0, 0)), 10.0f, 1e-3f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-4f);
    EXPECT_GT(Length(turned), 1.0f);

    // With face_camera the rotation is the gizmo's own: its origin stays.
    helper->SetGizmoTM(Matrix3(1));
    helper->pblock->SetValue(ch_face_camera, 0, 1);
    helper->Rotate(0, partm, axis, quarter);
    EXPECT_TRUE(Near(helper->GetGizmoPos(), Point3(0, 0, 0)));
    EXPECT_TRUE(Near(helper->GetGizmoTM(), QuatToTM(quarter)));

    // Scale: along the axis frame's axes (face_camera off) or the gizmo's own (on); the origin stays.
    helper->SetGizmoTM(Matrix3(1));
    Point3 twice(2, 2, 2);
    helper->Scale(0, partm, axis, twice);
    EXPECT_TRUE(Near(helper->GetGizmoPos(), Point3(0, 0, 0)));  // face_camera still on
    EXPECT_NEAR(Length(helper->GetGizmoTM().GetRow(0)), 2.0f, 1e-5f);
    helper->pblock->SetValue(ch_face_camera, 0, 0);
    helper->SetGizmoTM(Matrix3(1));
    Matrix3 turnedAxis = RotateZMatrix(0.5f);
    // Scaling about this origin would push the gizmo away from it, so a position that stays at 0
    // shows that the frame lends its directions and not its origin.
    turnedAxis.SetTrans(Point3(10, 0, 0));
    Point3 alongX(2, 1, 1);
    helper->Scale(0, partm, turnedAxis, alongX);
    EXPECT_TRUE(Near(helper->GetGizmoPos(), Point3(0, 0, 0)));
    // Stretched along the turned axis, not along the gizmo's X.
    const Point3 dir = Point3(1, 0, 0) * RotateZMatrix(0.5f);
    EXPECT_NEAR(Length(VectorTransform(dir, helper->GetGizmoTM())), 2.0f, 1e-4f);
    // The gizmo's X lies 0.5 radians off the stretched axis. Its part along that axis, 0.88,
    // doubles to 1.76 and the 0.48 across it stays, which gives a length of about 1.82.
    EXPECT_LT(Length(helper->GetGizmoTM().GetRow(0)), 2.0f);
}

// ---------------------------------------------------------------- choosing polygons
TEST_F(SubObjectTest, InactiveSelectorChoosesNothingAndRecordsNothing)
{
    // The grid is connected and could be hit; the switch alone keeps it from being chosen.
    UseSelector(helper, grid, false);
    XFormModes m;
    helper->ActivateSubobjSel(2, m);
    EXPECT_EQ(ClickFaces(FaceCentre(7)), 0);
    EXPECT_EQ(view.vpt.NumSubObjHits(), 0);

    HitLog log;
    // The click gives no hit to pass on, so one for face 7 is made by hand. SelectSubComponent has
    // to refuse it by itself, without relying on HitTest to have found nothing.
    log.LogHit(helperNode, nullptr, 0, 7);
    theHold.Begin();
    helper->SelectSubComponent(log.First(), TRUE, FALSE);
    theHold.Accept(L"Select");
    EXPECT_EQ(helper->selectorFaceSel.GetSize(), 0);
    // A hold accepted with nothing recorded in it leaves no entry, so the count also shows that no
    // empty undo step was made.
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
}

TEST_F(SubObjectTest, ClickingAPolygonGrowsTheSelectionAndShowsItPushed)
{
    UseSelector(helper, grid);
    XFormModes m;
    helper->ActivateSubobjSel(2, m);
    // Face 7 is in row 1, column 3, so the click goes to (35, 15, 0).
    ASSERT_EQ(ClickFaces(FaceCentre(7)), 1);
    ASSERT_EQ(view.vpt.NumSubObjHits(), 1);
    EXPECT_EQ(view.vpt.GetSubObjHitList().First()->hitInfo, 7u);
    // The polygon belongs to the grid, but the hit names the helper's node, since the helper is
    // the object being edited.
    EXPECT_EQ(view.vpt.GetSubObjHitList().First()->nodeRef, helperNode);

    PickFace(FaceCentre(7));
    // The set grows just far enough for the face chosen: face 7 needs 8 bits, although the grid
    // has 16 faces.
    EXPECT_EQ(helper->selectorFaceSel.GetSize(), 8);
    EXPECT_EQ(helper->selectorFaceSel.NumberSet(), 1);
    EXPECT_TRUE(helper->selectorFaceSel[7]);
    EXPECT_EQ(theHold.NumUndoEntries(), 1);

    // The selector is that one polygon, pushed out 0.1 along its normal.
    Box3 box = helper->GetSelectorBox(0);
    // Column 3 runs from 30 to 40 in x and row 1 from 10 to 20 in y. These are the grid's world
    // coordinates, with the helper's own place left out.
    EXPECT_TRUE(Near(box.pmin, Point3(30, 10, 0.1f), 0.01f));
    EXPECT_TRUE(Near(box.pmax, Point3(40, 20, 0.1f), 0.01f));
    EXPECT_EQ(helper->selectorMesh.FNum(), 1);

    // Without a push the polygon lies on the surface.
    helper->pblock->SetValue(ch_selector_push_value, 0, 0.0f);
    box = helper->GetSelectorBox(0);
    EXPECT_FLOAT_EQ(box.pmax.z, 0.0f);

    // A second polygon, then invert-clicking the first; undo goes back step by step.
    PickFace(FaceCentre(2));
    EXPECT_EQ(helper->selectorFaceSel.NumberSet(), 2);
    // Inverting goes by the state the face is in, so face 7 is switched off although selected is
    // TRUE.
    PickFace(FaceCentre(7), TRUE, TRUE);
    EXPECT_FALSE(helper->selectorFaceSel[7]);
    EXPECT_TRUE(helper->selectorFaceSel[2]);
    // Three steps are on the stack: face 7 on, face 2 on, face 7 off. The first undo brings face 7
    // back, and the next two take away face 2 and then face 7, down to size 0.
    theHold.Undo();
    EXPECT_TRUE(helper->selectorFaceSel[7]);
    theHold.Undo();
    theHold.Undo();
    EXPECT_EQ(helper->selectorFaceSel.GetSize(), 0);
    theHold.Redo();
    EXPECT_EQ(helper->selectorFaceSel.GetSize(), 8);
    EXPECT_EQ(helper->selectorMesh.FNum(), 1);
    helper->UpdateSelectorMesh(0);
    EXPECT_EQ(helper->selectorMesh.FNum(), 1);
}

TEST_F(SubObjectTest, HitRecordsBeyondAnyMeshAreKeptOrIgnoredWithoutHarm)
{
    UseSelector(helper, grid);
    XFormModes m;
    helper->ActivateSubobjSel(2, m);
    HitLog log;
    log.LogHit(helperNode, nullptr, 0, 40);          // beyond the grid: kept, ignored when building
    log.LogHit(helperNode, nullptr, 0, 0xFFFFFFFF);  // no face at all
    helper->SelectSubComponent(log.First(), TRUE, TRUE);
    // Face 40 needs 41 bits. For 0xFFFFFFFF, index plus one wraps to 0 in 32 bits, so that record
    // must be left out before a new size is worked out from it.
    EXPECT_EQ(helper->selectorFaceSel.GetSize(), 41);
    EXPECT_EQ(helper->selectorFaceSel.NumberSet(), 1);
    // The one chosen bit lies past the grid's 16 faces, so no polygon is built and there is
    // nothing to box.
    EXPECT_TRUE(helper->GetSelectorBox(0).IsEmpty());
}

TEST_F(SubObjectTest, BackFacesCannotBeChosenWhenIgnored)
{
    INode* cube = MakeMeshNode(MakeCube(), Point3(100, 0, 0), L"Cube");
    UseSelector(helper, cube);
    XFormModes m;
    helper->ActivateSubobjSel(2, m);
    // The view looks straight down, and (102, 3) lies inside the cube's 90 to 110 in x and -10 to
    // 10 in y. The ray meets the top and the bottom, while the side faces are seen edge-on.
    ClickFaces(Point3(102, 3, 0));
    EXPECT_EQ(view.vpt.NumSubObjHits(), 2);  // the top and the bottom face
    helper->pblock->SetValue(ch_selector_ignore_backfacing, 0, 1);
    ClickFaces(Point3(102, 3, 0));
    ASSERT_EQ(view.vpt.NumSubObjHits(), 1);
    EXPECT_EQ(view.vpt.GetSubObjHitList().First()->hitInfo, 1u);  // +Z faces the top view
    EXPECT_FALSE(view.vpt.getGW()->getRndLimits() & GW_PICK) << "the render limits are put back";
}

TEST_F(SubObjectTest, SelectAllAndInvertRightAfterEnteringTheLevelUseTheMesh)
{
    UseSelector(helper, grid);
    // The set is shorter than the grid on purpose. An invert that went by its size would choose 7
    // of 8 faces, whereas going by the mesh gives 15 of 16.
    BitArray stored(8);
    stored.Set(7);
    helper->selectorFaceSel = stored;
    XFormModes m;
    helper->ActivateSubobjSel(2, m);  // no polygon hit test yet: the pick mesh is not built
    EXPECT_EQ(helper->selectorPickMesh.FNum(), 0);

    theHold.Begin();
    helper->InvertSelection(2);
    theHold.Accept(L"Invert");
    EXPECT_EQ(helper->selectorFaceSel.GetSize(), 16);
    EXPECT_EQ(helper->selectorFaceSel.NumberSet(), 15);
    EXPECT_FALSE(helper->selectorFaceSel[7]);
    theHold.Undo();
    EXPECT_EQ(helper->selectorFaceSel, stored);

    XFormModes none;
    // Leaving the level drops the pick mesh, so SelectAll also starts without one and has to get
    // the face count some other way.
    helper->ActivateSubobjSel(0, none);
    helper->ActivateSubobjSel(2, m);
    helper->SelectAll(2);
    EXPECT_EQ(helper->selectorFaceSel.GetSize(), 16);
    EXPECT_EQ(helper->selectorFaceSel.NumberSet(), 16);

    // Inverting everything leaves nothing, with size 0; inverting nothing selects every face.
    helper->InvertSelection(2);
    EXPECT_EQ(helper->selectorFaceSel.GetSize(), 0);
    helper->InvertSelection(2);
    EXPECT_EQ(helper->selectorFaceSel.NumberSet(), 16);
    // The calls just above ran without a hold. The clear has one, so the undo that follows takes
    // back the clear alone.
    theHold.Begin();
    helper->ClearSelection(2);
    theHold.Accept(L"Clear");
    EXPECT_EQ(helper->selectorFaceSel.GetSize(), 0);
    theHold.Undo();
    EXPECT_EQ(helper->selectorFaceSel.NumberSet(), 16);

    // Outside the level the operations change nothing.
    helper->ActivateSubobjSel(1, none);
    helper->ClearSelection(1);
    EXPECT_EQ(helper->selectorFaceSel.NumberSet(), 16);

    // Without a selector node there is no mesh to take the face count from: the selection is kept.
    helper->ActivateSubobjSel(2, m);
    helper->selectorFaceSel = stored;
    helper->pblock->SetValue(ch_selector_node, 0, static_cast<INode*>(nullptr));
    // Setting the node to null empties the selection, so it is put back by hand to have something
    // for the next two calls to leave alone.
    helper->selectorFaceSel = stored;
    helper->SelectAll(2);
    helper->InvertSelection(2);
    EXPECT_EQ(helper->selectorFaceSel, stored);
}

TEST_F(SubObjectTest, LeavingTheLevelFreesThePickMeshAndReenteringRebuildsIt)
{
    UseSelector(helper, grid);
    XFormModes m;
    helper->ActivateSubobjSel(2, m);
    ClickFaces(FaceCentre(0));
    // The pick mesh holds all 16 faces of the grid, chosen or not. It is built by the first hit
    // test at this level and not by entering the level, as the count of 0 after re-entering shows.
    EXPECT_EQ(helper->selectorPickMesh.FNum(), 16);
    helper->ActivateSubobjSel(1, m);
    EXPECT_EQ(helper->selectorPickMesh.FNum(), 0);
    helper->ActivateSubobjSel(2, m);
    EXPECT_EQ(helper->selectorPickMesh.FNum(), 0);
    ClickFaces(FaceCentre(0));
    EXPECT_EQ(helper->selectorPickMesh.FNum(), 16);
}

TEST_F(SubObjectTest, ChosenPolygonsPickTheHelperEvenWhileTheSelectorIsOff)
{
    UseSelector(helper, grid);
    XFormModes m;
    helper->ActivateSubobjSel(2, m);
    PickFace(FaceCentre(5));
    helper->ActivateSubobjSel(0, m);
    // Level 0 and the switch together mean that the selector is neither edited nor shown, yet its
    // chosen faces must still lead to the helper.
    helper->pblock->SetValue(ch_selector_active, 0, 0);

    IPoint2 chosen = view.At(FaceCentre(5));
    IPoint2 other = view.At(FaceCentre(10));
    // This is the whole-object form of HitTest. Face 5 counts as part of the helper because it is
    // chosen; face 10 belongs to the same grid but is not.
    EXPECT_TRUE(helper->HitTest(0, helperNode, HITTYPE_POINT, 0, 0, &chosen, &view.vpt));
    EXPECT_FALSE(helper->HitTest(0, helperNode, HITTYPE_POINT, 0, 0, &other, &view.vpt));
    // HIT_SELONLY restricts picking to selected nodes. The helper's node is not selected, so the
    // point that has just hit now misses.
    EXPECT_FALSE(helper->HitTest(0, helperNode, HITTYPE_POINT, 0, HIT_SELONLY, &chosen, &view.vpt));
    // The helper's own shape is hit where it is drawn.
    IPoint2 rim = view.At(Point3(-140, -150, 0));
    // The default sphere is 20 across and centred on the node, so x = -150 + 10 = -140 lies on its
    // outline.
    EXPECT_TRUE(helper->HitTest(0, helperNode, HITTYPE_POINT, 0, 0, &rim, &view.vpt));
    // And through the scene's picking.
    core()->SetActiveViewExp(&view.vpt);
    EXPECT_EQ(core()->PickNode(nullptr, chosen), helperNode);
    // The view belongs to the test object, so the host must not keep a pointer to it beyond this
    // call.
    core()->SetActiveViewExp(nullptr);
}

TEST_F(SubObjectTest, ACopyNeitherDrawsNorPicksTheOriginalsPolygons)
{
    UseSelector(helper, grid);
    XFormModes m;
    helper->ActivateSubobjSel(2, m);
    PickFace(FaceCentre(5));
    helper->ActivateSubobjSel(0, m);

    DefaultRemapDir remap;
    auto* copy = static_cast<ControlHelper*>(remap.CloneRef(helper));
    remap.Backpatch();
    INode* copyNode = core()->CreateObjectNode(copy);
    // With both nodes in the same place, the chosen polygons are the one thing that can make the
    // two hit tests differ.
    copyNode->SetNodeTM(0, helperNode->GetNodeTM(0));
    ASSERT_EQ(copy->GetSelectorNode(), grid);

    IPoint2 chosen = view.At(FaceCentre(5));
    EXPECT_TRUE(helper->HitTest(0, helperNode, HITTYPE_POINT, 0, 0, &chosen, &view.vpt));
    EXPECT_FALSE(copy->HitTest(0, copyNode, HITTYPE_POINT, 0, 0, &chosen, &view.vpt));
    EXPECT_TRUE(copy->GetSelectorBox(0).IsEmpty());
    // Both drawings go to the same window, so it is reset before each one and the polygon count
    // covers a single helper.
    view.vpt.getGW()->resetForRedraw();
    copy->Display(0, copyNode, &view.vpt, 0);
    EXPECT_EQ(CountOf(*view.vpt.getGW(), GWPrimKind::Polygon), 0);
    view.vpt.getGW()->resetForRedraw();
    helper->Display(0, helperNode, &view.vpt, 0);
    EXPECT_EQ(CountOf(*view.vpt.getGW(), GWPrimKind::Polygon), 1);
}

TEST_F(SubObjectTest, ASelectorWithoutPolygonsShowsNothingOfAnEarlierNode)
{
    UseSelector(helper, grid);
    BitArray all(16);
    all.SetAll();
    // Writing the field directly does not mark the mesh as out of date, so the flag is raised by
    // hand on the next line.
    helper->selectorFaceSel = all;
    helper->selectorMeshDirty = 1;
    EXPECT_FALSE(helper->GetSelectorBox(0).IsEmpty());
    INode* point = MakePointNode(L"Point");
    helper->pblock->SetValue(ch_selector_node, 0, point);
    // The new node has just emptied the selection. Filling it again shows that the missing
    // polygons of the point node, and not an empty set, are what leaves the box empty.
    helper->selectorFaceSel = all;
    EXPECT_TRUE(helper->GetSelectorBox(0).IsEmpty());
    EXPECT_EQ(helper->selectorMesh.FNum(), 0);
    XFormModes m;
    helper->ActivateSubobjSel(2, m);
    EXPECT_EQ(ClickFaces(Point3(0, 0, 0)), 0);
    EXPECT_EQ(helper->selectorPickMesh.FNum(), 0);
}

// ---------------------------------------------------------------- centres and matrices
TEST_F(SubObjectTest, CentresOfTheGizmoAndOfTheChosenPolygons)
{
    helper->SetGizmoPos(Point3(0, 20, 0));
    XFormModes m;
    helper->ActivateSubobjSel(1, m);
    Centres c;
    helper->GetSubObjectCenters(&c, 0, helperNode, nullptr);
    helper->GetSubObjectTMs(&c, 0, helperNode, nullptr);
    ASSERT_EQ(c.centres.size(), 1u);
    // The node's origin at (-150, -150, 0) plus the gizmo's 20 along Y gives y = -130.
    EXPECT_TRUE(Near(c.centres[0], Point3(-150, -130, 0)));
    ASSERT_EQ(c.tms.size(), 1u);
    EXPECT_TRUE(Near(c.tms[0].GetTrans(), Point3(-150, -130, 0)));

    UseSelector(helper, grid);
    helper->ActivateSubobjSel(2, m);
    PickFace(FaceCentre(0));
    PickFace(FaceCentre(15));
    // Without the push the centre lies at z = 0. The change only marks the mesh, so it is rebuilt
    // by hand before the centres are asked for.
    helper->pblock->SetValue(ch_selector_push_value, 0, 0.0f);
    helper->UpdateSelectorMesh(0);
    Centres s;
    helper->GetSubObjectCenters(&s, 0, helperNode, nullptr);
    helper->GetSubObjectTMs(&s, 0, helperNode, nullptr);
    // Both polygons share one centre. Faces 0 and 15 are opposite corners of the grid and together
    // span 0 to 40 both ways, which puts the middle at (20, 20).
    ASSERT_EQ(s.centres.size(), 1u);
    EXPECT_TRUE(Near(s.centres[0], Point3(20, 20, 0)));
    EXPECT_TRUE(Near(s.tms[0].GetTrans(), Point3(20, 20, 0)));

    // Nothing while the selector is off.
    helper->pblock->SetValue(ch_selector_active, 0, 0);
    Centres off;
    helper->GetSubObjectCenters(&off, 0, helperNode, nullptr);
    EXPECT_TRUE(off.centres.empty());
}

// ---------------------------------------------------------------- drawing
TEST_F(SubObjectTest, SelectorIsDrawnInItsColourAndOpacityWithoutDrawOnTop)
{
    UseSelector(helper, grid);
    XFormModes m;
    helper->ActivateSubobjSel(2, m);
    PickFace(FaceCentre(3));
    helper->ActivateSubobjSel(0, m);
    helper->pblock->SetValue(ch_draw_on_top, 0, 1);
    helper->pblock->SetValue(ch_selector_use_wire_color, 0, 0);
    helper->pblock->SetValue(ch_selector_color, 0, Point3(0, 1, 0));
    GraphicsWindow* gw = view.vpt.getGW();
    // Copied by value, because getMaterial returns a pointer to the window's own material and a
    // kept pointer would change along with it.
    const Material before = *gw->getMaterial();

    gw->clearRecording();
    EXPECT_EQ(helper->Display(0, helperNode, &view.vpt, 0), 1);
    ASSERT_EQ(CountOf(*gw, GWPrimKind::Polygon), 1);
    const GWPrimitive* poly = FirstOf(*gw, GWPrimKind::Polygon);
    EXPECT_TRUE(Near(poly->color, Point3(0, 1, 0)));
    // The helper's node is not selected yet, so the default unselected opacity of 0.25 applies;
    // after SelectNode below it is 0.5.
    EXPECT_FLOAT_EQ(poly->opacity, 0.25f);
    EXPECT_TRUE(poly->limits & GW_Z_BUFFER) << "draw-on-top is the shape's only";
    const GWPrimitive* line = FirstOf(*gw, GWPrimKind::Polyline);
    ASSERT_NE(line, nullptr);
    // Draw-on-top means drawing without the depth buffer. The shape's lines have it off, while the
    // polygon keeps it on and can still be covered by nearer things.
    EXPECT_FALSE(line->limits & GW_Z_BUFFER);
    EXPECT_FLOAT_EQ(gw->getMaterial()->opacity, before.opacity) << "the window's material is put back";

    // A selected helper shows its selector at the selected opacity; the wire colour when asked.
    core()->SelectNode(helperNode);
    helper->pblock->SetValue(ch_selector_use_wire_color, 0, 1);
    // Wire colours keep red in the lowest byte, so this value comes out as (1, 0, 0) in the
    // recording.
    helperNode->SetWireColor(0x0000FF);  // red
    gw->clearRecording();
    helper->Display(0, helperNode, &view.vpt, 0);
    // The earlier pointer led into the recording that has since been cleared, so the polygon is
    // looked up again.
    poly = FirstOf(*gw, GWPrimKind::Polygon);
    ASSERT_NE(poly, nullptr);
    EXPECT_FLOAT_EQ(poly->opacity, 0.5f);
    EXPECT_TRUE(Near(poly->color, Point3(1, 0, 0), 0.01f));

    // Switched off, nothing of the selector is drawn.
    helper->pblock->SetValue(ch_selector_active, 0, 0);
    gw->clearRecording();
    helper->Display(0, helperNode, &view.vpt, 0);
    EXPECT_EQ(CountOf(*gw, GWPrimKind::Polygon), 0);
}

TEST_F(SubObjectTest, GizmoMarkerStaysAtTheNodesOrigin)
{
    helper->SetGizmoPos(Point3(30, 0, 0));
    XFormModes m;
    helper->ActivateSubobjSel(1, m);
    GraphicsWindow* gw = view.vpt.getGW();
    gw->clearRecording();
    helper->Display(0, helperNode, &view.vpt, 0);
    const GWPrimitive* marker = FirstOf(*gw, GWPrimKind::Marker);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->marker, SM_HOLLOW_BOX_MRKR);
    // A marker that followed the gizmo would stand at x = -120, 30 units further on.
    EXPECT_TRUE(Near(marker->world[0], Point3(-150, -150, 0)));
    helper->ActivateSubobjSel(0, m);
    gw->clearRecording();
    helper->Display(0, helperNode, &view.vpt, 0);
    EXPECT_EQ(FirstOf(*gw, GWPrimKind::Marker), nullptr);
}

TEST_F(SubObjectTest, DeletingTheSelectorNodeHidesItsPolygonsUntilUndo)
{
    UseSelector(helper, grid);
    XFormModes m;
    helper->ActivateSubobjSel(2, m);
    PickFace(FaceCentre(6));
    helper->ActivateSubobjSel(0, m);
    IPoint2 chosen = view.At(FaceCentre(6));
    // Shows that the point hits before the deletion; without this, the miss further down would
    // prove nothing.
    ASSERT_TRUE(helper->HitTest(0, helperNode, HITTYPE_POINT, 0, 0, &chosen, &view.vpt));

    theHold.Begin();
    core()->DeleteNode(grid);
    theHold.Accept(L"Delete");
    // Deleting the grid clears the helper's parameter as well, inside the same hold, so a single
    // undo restores both the node and the link to it.
    EXPECT_EQ(helper->GetSelectorNode(), nullptr);
    EXPECT_FALSE(helper->HitTest(0, helperNode, HITTYPE_POINT, 0, 0, &chosen, &view.vpt));
    EXPECT_TRUE(helper->GetSelectorBox(0).IsEmpty());
    GraphicsWindow* gw = view.vpt.getGW();
    gw->clearRecording();
    helper->Display(0, helperNode, &view.vpt, 0);
    EXPECT_EQ(CountOf(*gw, GWPrimKind::Polygon), 0);

    theHold.Undo();
    EXPECT_EQ(helper->GetSelectorNode(), grid);
    // The chosen face comes back together with the node, so the pick works again without choosing
    // anything anew.
    EXPECT_TRUE(helper->selectorFaceSel[6]);
    EXPECT_TRUE(helper->HitTest(0, helperNode, HITTYPE_POINT, 0, 0, &chosen, &view.vpt));
}
