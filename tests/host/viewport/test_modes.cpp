// Pick modes, creation procedures and command modes driven from code; snapping and the construction plane.
#include <orvane/modes.h>
#include <orvane/viewport.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

INode* FakeNode(int i) { return reinterpret_cast<INode*>(static_cast<std::uintptr_t>(0x1000 + 0x10 * i)); }

// A scene of nodes drawn as markers, hit-tested through the graphics window as the scene side will do it.
struct MarkerScene {
    std::vector<std::pair<INode*, Point3>> nodes;

    void Install(ViewExp& vpt)
    {
        vpt.SetNodeHitTester([this](ViewExp& v, int type, int crossing, int flags, const IPoint2* p) {
            GraphicsWindow& gw = *v.getGW();
            HitRegion hr;
            MakeHitRegion(hr, type, crossing, 4, p);
            const DWORD saved = gw.getRndLimits();
            gw.setRndLimits((saved & ~GW_ILLUM) | GW_PICK);
            gw.setHitRegion(&hr);
            for (const auto& [node, pos] : nodes) {
                gw.clearHitCode();
                gw.marker(&pos, CIRCLE_MRKR);
                if (gw.checkHitCode())
                    v.LogNodeHit(node, gw.getHitDistance());
            }
            gw.setRndLimits(saved);
        });
    }
};

// A pick mode in the manner of the system's node pickers: it picks the closest accepted node under the cursor,
// keeps picking (Pick answers FALSE) unless told to stop after one, and ends on a right click.
class NodePicker : public PickModeCallback, public PickNodeCallback {
public:
    bool stopAfterPick = false;
    INode* refused = nullptr;
    std::vector<INode*> picked;
    int entered = 0, exited = 0;

    BOOL HitTest(IObjParam*, HWND hwnd, ViewExp* vpt, IPoint2 m, int flags) override
    {
        EXPECT_EQ(ViewExp::FromHWnd(hwnd), vpt);
        return vpt->PickNode(m, this, flags) != nullptr;
    }
    BOOL Pick(IObjParam*, ViewExp* vpt) override
    {
        if (!vpt || !vpt->IsAlive())
            return FALSE;
        if (INode* n = vpt->GetClosestHit())
            picked.push_back(n);
        return stopAfterPick;
    }
    BOOL RightClick(IObjParam*, ViewExp*) override { return TRUE; }
    void EnterMode(IObjParam*) override { ++entered; }
    void ExitMode(IObjParam*) override { ++exited; }
    PickNodeCallback* GetFilter() override { return this; }
    BOOL Filter(INode* node) override { return node != refused; }
};

// A two-point creation procedure like the system's helpers use: the first point places the object on the
// construction plane, moves drag it, the second point fixes it.
class TwoClickCreate : public CreateMouseCallBack {
public:
    std::vector<std::pair<int, int>> calls;  // (message, point)

    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override
    {
        calls.emplace_back(msg, point);
        switch (msg) {
        case MOUSE_POINT:
        case MOUSE_MOVE:
            if (point == 0 || point == 1) {
                IPoint2 snapped;
                mat.SetTrans(vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D));
            }
            if (point == 1 && msg == MOUSE_POINT)
                return CREATE_STOP;
            return CREATE_CONTINUE;
        case MOUSE_ABORT: return CREATE_ABORT;
        default: return CREATE_CONTINUE;
        }
    }
};

}  // namespace

TEST(PickMode, ScriptedPickDrivesTheCallback)
{
    ViewExp vpt(VIEW_TOP, 200, 200);
    MarkerScene scene;
    scene.nodes = {{FakeNode(1), {10, 10, 0}}, {FakeNode(2), {12, 10, 0}}, {FakeNode(3), {-60, -60, 0}}};
    scene.Install(vpt);
    ViewportDriver drv(vpt);
    NodePicker picker;
    drv.SetPickMode(&picker);
    EXPECT_EQ(picker.entered, 1);

    // Nothing under the cursor: no pick, the mode stays.
    auto out = drv.PickClick(IPoint2(100, 100));
    EXPECT_FALSE(out.hit);
    EXPECT_TRUE(picker.picked.empty());
    // Between nodes 1 (window 110, 90) and 2 (112, 90): the closest wins.
    out = drv.PickClick(IPoint2(113, 90));
    EXPECT_TRUE(out.hit);
    EXPECT_TRUE(out.picked);
    EXPECT_FALSE(out.ended);
    ASSERT_EQ(picker.picked.size(), 1u);
    EXPECT_EQ(picker.picked[0], FakeNode(2));
    EXPECT_EQ(vpt.HitCount(), 2);
    // The filter refuses node 2: node 1 is picked although farther.
    picker.refused = FakeNode(2);
    drv.PickClick(IPoint2(113, 90));
    EXPECT_EQ(picker.picked.back(), FakeNode(1));
    EXPECT_EQ(vpt.HitCount(), 1);
    // A click at a world point.
    EXPECT_TRUE(drv.PickClickWorld(Point3(-60, -60, 0)).picked);
    EXPECT_EQ(picker.picked.back(), FakeNode(3));
    EXPECT_TRUE(drv.PickHover(IPoint2(40, 160)));
    EXPECT_FALSE(drv.PickHover(IPoint2(60, 160)));
    // A right click ends the mode once.
    EXPECT_TRUE(drv.PickRightClick());
    EXPECT_EQ(drv.GetPickMode(), nullptr);
    EXPECT_EQ(picker.exited, 1);
    EXPECT_FALSE(drv.PickClick(IPoint2(110, 90)).hit);
    EXPECT_EQ(picker.picked.size(), 3u);
}

TEST(PickMode, PickAnsweringTrueEndsTheModeAndSwitchingExitsTheOld)
{
    ViewExp vpt(VIEW_FRONT, 200, 200);
    MarkerScene scene;
    scene.nodes = {{FakeNode(1), {0, 0, 0}}};
    scene.Install(vpt);
    ViewportDriver drv(vpt);
    NodePicker first, second;
    second.stopAfterPick = true;
    drv.SetPickMode(&first);
    drv.SetPickMode(&second);
    EXPECT_EQ(first.exited, 1);
    EXPECT_EQ(second.entered, 1);
    const auto out = drv.PickClick(IPoint2(100, 100));
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(second.exited, 1);
    EXPECT_EQ(drv.GetPickMode(), nullptr);

    // Without a node hit tester nothing is ever under the cursor.
    ViewExp bare(VIEW_TOP, 100, 100);
    EXPECT_EQ(bare.PickNode(IPoint2(50, 50)), nullptr);
}

TEST(Creation, TwoClicksPlaceTheObjectOnTheConstructionPlane)
{
    ViewExp vpt(VIEW_TOP, 200, 200);
    ViewportDriver drv(vpt);
    TwoClickCreate cb;
    Matrix3 mat;
    int last = -1;
    using S = ViewportDriver::CreateStep;
    const auto r = drv.RunCreation(&cb,
                                   {S::Move(IPoint2(5, 5)), S::ClickWorld(Point3(10.3f, 20.7f, 0)),
                                    S::MoveWorld(Point3(30, 40, 0)), S::ClickWorld(Point3(31.25f, 40.5f, 0)),
                                    S::Click(IPoint2(0, 0))},
                                   mat, &last);
    EXPECT_EQ(r, ViewportDriver::CreateResult::Created);
    const std::vector<std::pair<int, int>> expected = {
        {MOUSE_FREEMOVE, 0}, {MOUSE_POINT, 0}, {MOUSE_MOVE, 1}, {MOUSE_POINT, 1}};
    EXPECT_EQ(cb.calls, expected);  // the step after the stop is not sent
    EXPECT_EQ(last, 1);
    EXPECT_TRUE(mat.GetTrans().Equals(Point3(31.25f, 40.5f, 0), 1e-4f));
}

TEST(Creation, AbortAndUnfinishedCreations)
{
    ViewExp vpt(VIEW_TOP, 200, 200);
    ViewportDriver drv(vpt);
    using S = ViewportDriver::CreateStep;
    TwoClickCreate cb;
    Matrix3 mat;
    EXPECT_EQ(drv.RunCreation(&cb, {S::Click(IPoint2(150, 80)), S::Abort()}, mat),
              ViewportDriver::CreateResult::Aborted);
    EXPECT_EQ(cb.calls.back(), std::make_pair(MOUSE_ABORT, 1));
    TwoClickCreate cb2;
    EXPECT_EQ(drv.RunCreation(&cb2, {S::Click(IPoint2(150, 80)), S::Move(IPoint2(160, 80))}, mat),
              ViewportDriver::CreateResult::Continuing);
    // A pixel click lands exactly on the plane point the pixel shows.
    EXPECT_TRUE(mat.GetTrans().Equals(Point3(60, 20, 0), 1e-4f));
    EXPECT_EQ(drv.RunCreation(nullptr, {S::Click(IPoint2(1, 1))}, mat), ViewportDriver::CreateResult::Aborted);
}

TEST(Creation, FrontViewPlaneMapsBackToTheWorldPoint)
{
    ViewExp vpt(VIEW_FRONT, 200, 200);
    ViewportDriver drv(vpt);
    TwoClickCreate cb;
    Matrix3 mat;
    using S = ViewportDriver::CreateStep;
    drv.RunCreation(&cb, {S::ClickWorld(Point3(10, 0, 20)), S::ClickWorld(Point3(15, 0, 25))}, mat);
    // Plane coordinates: x right, y up on screen; the world point is the matrix through the plane.
    EXPECT_TRUE(mat.GetTrans().Equals(Point3(15, 25, 0), 1e-4f));
    EXPECT_TRUE(vpt.MapCPToWorld(mat.GetTrans()).Equals(Point3(15, 0, 25), 1e-4f));
    EXPECT_TRUE((mat * vpt.GetConstructionTM()).GetTrans().Equals(Point3(15, 0, 25), 1e-4f));
}

TEST(Snapping, GridAndObjectSnaps)
{
    ViewExp vpt(VIEW_TOP, 200, 200);
    IPoint2 out;
    EXPECT_TRUE(vpt.SnapPoint(IPoint2(153, 77), out).Equals(Point3(53, 23, 0), 1e-4f));
    EXPECT_EQ(out, IPoint2(153, 77));
    vpt.SetSnap(true, 10.0f);
    EXPECT_TRUE(vpt.SnapPoint(IPoint2(153, 77), out).Equals(Point3(50, 20, 0), 1e-4f));
    EXPECT_EQ(out, IPoint2(150, 80));

    // The scene offers a pivot within the snap strength; it beats the grid.
    const Point3 pivot(33, 44, 5);
    vpt.SetSnapHook([&](ViewExp& v, SnapInfo& snap, const IPoint2& m) {
        IPoint2 s;
        v.getGW()->setTransform(Matrix3());
        v.getGW()->wTransPoint(&pivot, &s);
        const int d = static_cast<int>((Point2(s.x, s.y) - Point2(m.x, m.y)).Length());
        if (snap.vertPriority >= 1 && snap.vertPriority <= snap.priority && d <= snap.strength &&
            (snap.vertPriority < snap.priority || d < snap.bestDist)) {
            snap.priority = snap.vertPriority;
            snap.bestWorld = pivot;
            snap.bestScreen = s;
            snap.bestDist = d;
        }
    });
    EXPECT_TRUE(vpt.SnapPoint(IPoint2(135, 58), out, nullptr, SNAP_IN_3D).Equals(pivot, 1e-4f));
    EXPECT_EQ(out, IPoint2(133, 56));
    EXPECT_TRUE(vpt.SnapPoint(IPoint2(135, 58), out, nullptr, SNAP_IN_PLANE).Equals(Point3(33, 44, 0), 1e-4f));
    EXPECT_TRUE(vpt.SnapPoint(IPoint2(170, 58), out).Equals(Point3(70, 40, 0), 1e-4f));  // too far: the grid
    vpt.SnapPreview(IPoint2(170, 58), out);
    EXPECT_EQ(vpt.LastSnapPreview(), IPoint2(170, 60));
}

TEST(Viewport, HandlesLifetimeAndScale)
{
    auto* v = new ViewExp(VIEW_TOP, 300, 100);
    const HWND h = v->GetHWnd();
    EXPECT_EQ(ViewExp::FromHWnd(h), v);
    EXPECT_TRUE(v->IsAlive());
    EXPECT_FLOAT_EQ(v->GetVPWorldWidth(Point3(1, 2, 3)), 200.0f);
    EXPECT_FLOAT_EQ(v->GetScreenScaleFactor(Point3()), 200.0f);
    EXPECT_FALSE(v->IsPerspView());
    v->SetViewType(VIEW_PERSP_USER);
    EXPECT_TRUE(v->IsPerspView());
    EXPECT_TRUE(v->GetConstructionTM().IsIdentity());
    v->Invalidate();
    EXPECT_FALSE(v->IsAlive());
    delete v;
    EXPECT_EQ(ViewExp::FromHWnd(h), nullptr);

    // Sub-object hits go to their own list; ClosestHit finds the nearest.
    ViewExp vpt(VIEW_TOP, 100, 100);
    vpt.LogHit(FakeNode(1), nullptr, 5, 10);
    vpt.LogHit(FakeNode(1), nullptr, 2, 11);
    EXPECT_EQ(vpt.NumSubObjHits(), 2);
    EXPECT_EQ(vpt.GetSubObjHitList().ClosestHit()->hitInfo, 11u);
    EXPECT_EQ(vpt.HitCount(), 0);
    vpt.ClearSubObjHitList();
    EXPECT_EQ(vpt.NumSubObjHits(), 0);
}

TEST(CommandModes, SubObjectModesRunTheInstalledHandler)
{
    ViewExp vpt(VIEW_TOP, 100, 100);
    ViewportDriver drv(vpt);
    MoveModBoxCMode move(nullptr, nullptr);
    SelectModBoxCMode select(nullptr, nullptr);
    EXPECT_EQ(move.Class(), MOVE_COMMAND);
    EXPECT_EQ(select.Class(), SELECT_COMMAND);
    EXPECT_NE(move.ID(), select.ID());
    int points = 0;
    MouseCallBack* proc = move.MouseProc(&points);
    EXPECT_EQ(points, 2);
    EXPECT_EQ(drv.SendMouse(proc, MOUSE_POINT, 0, 0, IPoint2(1, 1)), TRUE);  // no handler: just counted
    std::vector<int> seen;
    ModBoxCMode::SetHandler([&](ModBoxCMode& mode, HWND hwnd, int msg, int, int, IPoint2) {
        EXPECT_EQ(ViewExp::FromHWnd(hwnd), &vpt);
        seen.push_back(mode.Class() * 100 + msg);
        return FALSE;
    });
    EXPECT_EQ(drv.SendMouse(proc, MOUSE_MOVE, 1, 0, IPoint2(2, 2)), FALSE);
    EXPECT_EQ(drv.SendMouse(select.MouseProc(&points), MOUSE_POINT, 0, 0, IPoint2(2, 2)), FALSE);
    ModBoxCMode::SetHandler(nullptr);
    EXPECT_EQ(seen, (std::vector<int>{MOVE_COMMAND * 100 + MOUSE_MOVE, SELECT_COMMAND * 100 + MOUSE_POINT}));
    EXPECT_EQ(move.EventCount(), 2);
    EXPECT_FALSE(move.ChangeFG(&move));
    EXPECT_TRUE(move.ChangeFG(&select));

    XFormModes modes(&move, nullptr, nullptr, nullptr, nullptr, &select);
    EXPECT_EQ(modes.move, &move);
    EXPECT_EQ(modes.select, &select);
    GenSubObjType type(nullptr, L"CommandPanel/Modify/ModifierStack/VertexStack");
    type.SetName(L"Point");
    EXPECT_STREQ(type.GetName(), L"Point");
}
