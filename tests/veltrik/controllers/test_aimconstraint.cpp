// The aim constraint: the smallest swing onto the target in the align frame, absolute and relative values, the view
// line, the dependency test of its nodes, files and the rollup.
#include "constraint_fixture.h"

#include "controllers/aimconstraint.h"
#include "maths.h"
#include "registry.h"

#include <orvane/classdir.h>
#include <orvane/nodetmkeeper.h>
#include <orvane/box3.h>
#include <orvane/render.h>
#include <orvane/rollup.h>
#include <orvane/stdctrl.h>
#include <orvane/viewport.h>

#include <QComboBox>
#include <QPushButton>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <utility>

using namespace singletest;

namespace {

using AC = AimConstraint;
constexpr float kHalfPi = 1.5707964f;

// A node "Eye" whose rotation is an aim constraint, below a parent, with a target.
class AimTest : public ConstraintTest {
protected:
    void SetUp() override
    {
        ConstraintTest::SetUp();
        parent = MakePointNode(L"Head", Point3(0.0f, 0.0f, 10.0f));
        node = MakeChildPointNode(parent, L"Eye");
        target = MakePointNode(L"Target", Point3(0.0f, 20.0f, 10.0f));
        ac = new AimConstraint(FALSE);
        ASSERT_TRUE(node->GetTMController()->SetRotationController(ac));
        pb = ac->pblock;
        ASSERT_NE(pb, nullptr);
    }

    Matrix3 World() { return node->GetNodeTM(0); }
    // Saves and loads the scene back, taking the loaded nodes and constraint.
    void Reload()
    {
        RoundTrip(ip);
        parent = ip->GetINodeByName(L"Head");
        node = ip->GetINodeByName(L"Eye");
        target = ip->GetINodeByName(L"Target");
        ASSERT_TRUE(parent && node && target);
        ac = dynamic_cast<AimConstraint*>(node->GetTMController()->GetRotationController());
        ASSERT_NE(ac, nullptr);
        pb = ac->pblock;
    }
    Point3 Row(int axis) { return Normalize(World().GetRow(axis)); }

    INode* parent = nullptr;
    INode* node = nullptr;
    INode* target = nullptr;
    AimConstraint* ac = nullptr;
    IParamBlock2* pb = nullptr;
    // A keeper of every node's transform at every time it evaluated, while installed.
    struct Keeper : INodeTMKeeper {
        const Matrix3* Find(INode* n, TimeValue t, Interval& valid) override
        {
            auto it = kept.find({n, t});
            if (it == kept.end())
                return nullptr;
            valid.SetInstant(t);
            return &it->second;
        }
        void Offer(INode* n, TimeValue t, const Matrix3& tm, const Interval&) override { kept[{n, t}] = tm; }
        void Dropped(INode* n) override { std::erase_if(kept, [n](const auto& e) { return e.first.first == n; }); }
        std::map<std::pair<INode*, TimeValue>, Matrix3> kept;
    };
    std::optional<Keeper> keeper;
    std::optional<NodeTMKeeperScope> keeperScope;
};

TEST_F(AimTest, ChosenAxisPointsAtTheTarget)
{
    pb->SetValue(AC::ac_target, 0, target);
    const Point3 dir(0.0f, 1.0f, 0.0f);
    for (int axis = 0; axis < 3; ++axis)
        for (int flip = 0; flip < 2; ++flip) {
            SCOPED_TRACE(testing::Message() << "axis " << axis << " flip " << flip);
            pb->SetValue(AC::ac_aim_axis, 0, axis);
            pb->SetValue(AC::ac_aim_axis_flip, 0, flip);
            EXPECT_TRUE(PointNear(Row(axis), flip ? -dir : dir));
            EXPECT_TRUE(PointNear(World().GetTrans(), Point3(0.0f, 0.0f, 10.0f)));
        }
}

TEST_F(AimTest, SmallestSwingFromTheAlignFrame)
{
    // The parent turned a quarter about X: with align Parent the frame's X is the parent's X, and a target along it
    // needs no swing, so the node keeps the parent's axes.
    Matrix3 ptm = RotateXMatrix(kHalfPi);
    ptm.SetTrans(Point3(0.0f, 0.0f, 10.0f));
    PlaceNode(parent, ptm);
    PlaceNode(target, TransMatrixAt(Point3(30.0f, 0.0f, 10.0f)));
    pb->SetValue(AC::ac_target, 0, target);
    EXPECT_TRUE(MatrixNear(World(), ptm));

    // World: the world's axes at the node, whatever the parent.
    pb->SetValue(AC::ac_align, 0, AC::kAlignWorld);
    EXPECT_TRUE(MatrixNear(World(), TransMatrixAt(Point3(0.0f, 0.0f, 10.0f))));

    // Node: the align node's axes. Its X points at the target after a quarter turn about Z, so the result is the
    // align node's axes turned onto the target.
    INode* alignNode = MakePointNode(L"Align");
    PlaceNode(alignNode, RotateZMatrix(kHalfPi));
    pb->SetValue(AC::ac_align, 0, AC::kAlignNode);
    pb->SetValue(AC::ac_align_node, 0, alignNode);
    PlaceNode(target, TransMatrixAt(Point3(0.0f, 30.0f, 10.0f)));
    Matrix3 expected = RotateZMatrix(kHalfPi);
    expected.SetTrans(Point3(0.0f, 0.0f, 10.0f));
    EXPECT_TRUE(MatrixNear(World(), expected));

    // Node without a node counts as World.
    pb->SetValue(AC::ac_align_node, 0, static_cast<INode*>(nullptr));
    EXPECT_TRUE(PointNear(Row(0), Point3(0.0f, 1.0f, 0.0f)));
    EXPECT_TRUE(PointNear(Row(2), Point3(0.0f, 0.0f, 1.0f)));
}

TEST_F(AimTest, AlignAxisTakesTheFramesAxis)
{
    // With the align axis Z, a target straight up needs no swing: the aim axis lands on +Z.
    PlaceNode(target, TransMatrixAt(Point3(0.0f, 0.0f, 50.0f)));
    pb->SetValue(AC::ac_target, 0, target);
    pb->SetValue(AC::ac_align_axis, 0, 2);
    EXPECT_TRUE(PointNear(Row(0), Point3(0.0f, 0.0f, 1.0f)));
    Matrix3 frame;
    Interval iv = FOREVER;
    const Quat q = ac->ComputeAim(0, ac->cachedParent, frame, iv);
    EXPECT_TRUE(QuatNear(q, AxisAlignQuat(0, 0)));
}

// Whatever the align frame, the align axis and the aim axis, under a turned and unevenly scaled parent, the aim axis
// points at the target.
TEST_F(AimTest, EveryAlignFrameAndAxisPointsAtTheTarget)
{
    Matrix3 ptm = RotateXMatrix(0.5f) * RotateZMatrix(-0.8f);
    ptm.PreScale(Point3(1.0f, 2.5f, 0.6f));
    ptm.SetTrans(Point3(1.0f, -2.0f, 10.0f));
    PlaceNode(parent, ptm);
    const Point3 goal(7.0f, 13.0f, -4.0f);
    PlaceNode(target, TransMatrixAt(goal));
    INode* alignNode = MakePointNode(L"Align");
    PlaceNode(alignNode, RotateYMatrix(0.9f) * RotateXMatrix(0.3f));
    pb->SetValue(AC::ac_target, 0, target);
    pb->SetValue(AC::ac_align_node, 0, alignNode);
    for (int align : {int(AC::kAlignWorld), int(AC::kAlignParent), int(AC::kAlignNode)})
        for (int alignAxis = 0; alignAxis < 3; ++alignAxis)
            for (int alignFlip = 0; alignFlip < 2; ++alignFlip)
                for (int aimAxis = 0; aimAxis < 3; ++aimAxis) {
                    SCOPED_TRACE(testing::Message() << "align " << align << " axis " << alignAxis << " flip "
                                                    << alignFlip << " aim " << aimAxis);
                    pb->SetValue(AC::ac_align, 0, align);
                    pb->SetValue(AC::ac_align_axis, 0, alignAxis);
                    pb->SetValue(AC::ac_align_axis_flip, 0, alignFlip);
                    pb->SetValue(AC::ac_aim_axis, 0, aimAxis);
                    const Matrix3 w = World();
                    EXPECT_TRUE(PointNear(Normalize(w.GetRow(aimAxis)), Normalize(goal - w.GetTrans()), 1e-5f));
                }
}

TEST_F(AimTest, AbsoluteValueIsTheAimAlone)
{
    Quat q;
    Interval iv = FOREVER;
    ac->GetValue(0, &q, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(QuatNear(q, Quat()));  // no target

    pb->SetValue(AC::ac_target, 0, target);
    World();  // a relative evaluation caches the parent
    ac->GetValue(0, &q, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(QuatNear(q, QuatFromDirection(Point3(0.0f, 1.0f, 0.0f))));

    // A target within 0.01 of the node: no aim.
    PlaceNode(target, TransMatrixAt(Point3(0.0f, 0.005f, 10.0f)));
    ac->GetValue(0, &q, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(QuatNear(q, Quat()));

    // SetValue and Copy change nothing.
    Quat turn(RotateZMatrix(1.0f));
    ac->SetValue(0, &turn, TRUE, CTRL_ABSOLUTE);
    ac->Copy(nullptr);
    ac->GetValue(0, &q, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(QuatNear(q, Quat()));
    EXPECT_FALSE(ac->IsKeyable());
}

// The absolute value read before, after or without the node's evaluation: fresh, after an edit, after a load, and
// while a keeper of many times answers the node's transform. Each row starts from a fresh scene and reads the value
// first; the aim expected is worked out from the places afterwards.
TEST_F(AimTest, AbsoluteValueIsTheSameInAnyReadOrder)
{
    struct Row {
        const char* what;
        std::function<void()> before;  // what happens between setting the target and the read
        TimeValue t;
    };
    const Matrix3 moved = TransMatrixAt(Point3(-6.0f, 4.0f, 2.0f));
    const Row rows[] = {
        {"value first", [] {}, 0},
        {"transform first", [this] { World(); }, 0},
        {"after the parent moved", [&] {
             World();
             PlaceNode(parent, moved);
         }, 0},
        {"after a load", [this] { Reload(); }, 0},
        {"after a load, transform first", [this] {
             Reload();
             World();
         }, 0},
        {"under a keeper, evaluated last at another time",
         [this] {
             keeper.emplace();
             keeperScope.emplace(&*keeper);
             node->GetNodeTM(0);
             node->GetNodeTM(4800);
             node->GetNodeTM(0);  // kept: nothing evaluates
         },
         0},
        {"at a keyed time", [this] { World(); }, 4800},
    };
    for (const Row& row : rows)
        for (int align : {int(AC::kAlignWorld), int(AC::kAlignParent)}) {
            SCOPED_TRACE(testing::Message() << row.what << ", align " << align);
            TearDown();
            SetUp();
            Matrix3 ptm = RotateXMatrix(0.5f) * RotateZMatrix(-0.8f);
            ptm.SetTrans(Point3(1.0f, -2.0f, 10.0f));
            PlaceNode(parent, ptm);
            PlaceNode(node, TransMatrixAt(Point3(3.0f, 1.0f, 12.0f)));
            {
                OrvaneSDK::AnimateScope on(true);
                Matrix3 later = ptm;
                later.SetTrans(Point3(8.0f, 5.0f, -3.0f));
                parent->SetNodeTM(4800, later);
                parent->SetNodeTM(0, ptm);
            }
            PlaceNode(target, TransMatrixAt(Point3(20.0f, 7.0f, -4.0f)));
            pb->SetValue(AC::ac_align, 0, align);
            pb->SetValue(AC::ac_target, 0, target);
            row.before();

            Quat q;
            Interval iv = FOREVER;
            ac->GetValue(row.t, &q, iv, CTRL_ABSOLUTE);

            keeperScope.reset();
            keeper.reset();
            Matrix3 frame = align == AC::kAlignParent ? parent->GetNodeTM(row.t) : Matrix3();
            frame.SetTrans(node->GetNodeTM(row.t).GetTrans());
            const Point3 d = target->GetNodeTM(row.t).GetTrans() * Inverse(frame);
            const Quat expected = QuatFromDirection(d);
            EXPECT_TRUE(QuatNear(q, expected));
            EXPECT_TRUE(MatrixNear(node->GetNodeTM(row.t), QuatToTM(expected) * frame));
            ac->GetValue(row.t, &q, iv, CTRL_ABSOLUTE);
            EXPECT_TRUE(QuatNear(q, expected));  // and again, after the transform
        }
}

TEST_F(AimTest, TargetOffOrMissingGivesTheAlignFrame)
{
    Matrix3 ptm = RotateYMatrix(0.4f);
    ptm.SetTrans(Point3(0.0f, 0.0f, 10.0f));
    PlaceNode(parent, ptm);
    EXPECT_TRUE(MatrixNear(World(), ptm));
    pb->SetValue(AC::ac_target, 0, target);
    pb->SetValue(AC::ac_use_target, 0, 0);
    EXPECT_TRUE(MatrixNear(World(), ptm));
}

TEST_F(AimTest, ViewLine)
{
    pb->SetValue(AC::ac_target, 0, target);
    ViewExp* vpt = &ip->GetActiveViewExp();
    GraphicsWindow* gw = vpt->getGW();
    struct Case {
        float length;
        int absolute;
        Point3 end;
    };
    const Case cases[] = {{100.0f, 0, Point3(0.0f, 20.0f, 10.0f)},
                          {100.0f, 1, Point3(0.0f, 100.0f, 10.0f)},
                          {25.0f, 0, Point3(0.0f, 5.0f, 10.0f)}};
    for (const Case& c : cases) {
        pb->SetValue(AC::ac_viewline_length, 0, c.length);
        pb->SetValue(AC::ac_viewline_length_abs, 0, c.absolute);
        gw->clearRecording();
        EXPECT_EQ(ac->Display(0, node, vpt, 0), 1);
        ASSERT_EQ(gw->getRecording().size(), 1u);
        EXPECT_TRUE(PointNear(gw->getRecording().front().world[1], c.end, 1e-3f));
        Box3 box(Point3(0.0f, -1.0f, 0.0f), Point3(0.0f, -1.0f, 0.0f));
        ac->GetWorldBoundBox(0, node, vpt, box);
        EXPECT_TRUE(PointNear(box.pmin, Point3(0.0f, -1.0f, 0.0f)));  // grown, not reset
        EXPECT_TRUE(PointNear(box.pmax, c.end, 1e-3f));
    }
    pb->SetValue(AC::ac_viewline_length, 0, 0.0f);
    gw->clearRecording();
    EXPECT_EQ(ac->Display(0, node, vpt, 0), 0);
    EXPECT_TRUE(gw->getRecording().empty());
    EXPECT_EQ(ac->Display(0, nullptr, vpt, 0), 0);
}

// The view line in a render of the scene: the node's transform controller (a PRS) passes the drawing on to its
// rotation, directly or through a rotation list. Pixels halfway along the line are compared with a render that has
// no view line.
TEST_F(AimTest, ViewLineShowsInARenderUnderTheTransformAndUnderAList)
{
    PlaceNode(target, TransMatrixAt(Point3(0.0f, 60.0f, 10.0f)));
    pb->SetValue(AC::ac_target, 0, target);
    pb->SetValue(AC::ac_viewline_length_abs, 0, 0);
    RenderOptions options;
    options.antialias = false;
    auto render = [&options] {
        ViewExp vpt(VIEW_TOP, 200, 200);  // 200 units across, looking down at the origin
        return RedrawViewport(vpt, [](ViewExp& v) { OrvaneSDK::DisplayScene(v, 0); }, options);
    };
    ViewCamera camera(VIEW_TOP);
    Point3 mid;
    ASSERT_TRUE(camera.WorldToScreen(Point3(0.0f, 30.0f, 10.0f), 200, 200, mid));
    const int x = static_cast<int>(std::lround(mid.x)), y = static_cast<int>(std::lround(mid.y));
    const COLORREF c = GetUIColor(36);
    const QRgb lineColour = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    const QRgb background = qRgb(std::lround(options.background.r * 255), std::lround(options.background.g * 255),
                                 std::lround(options.background.b * 255));
    ASSERT_NE(lineColour, background);
    // Whether any pixel of the 3 x 3 square around the line's middle has the colour.
    auto shows = [x, y](const QImage& image, QRgb colour) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (image.valid(x + dx, y + dy) && image.pixel(x + dx, y + dy) == colour)
                    return true;
        return false;
    };

    for (bool inList : {false, true}) {
        SCOPED_TRACE(inList ? "in a rotation list" : "the rotation itself");
        if (inList) {
            Control* list = static_cast<Control*>(CreateInstance(CTRL_ROTATION_CLASS_ID, ROTLIST_CONTROL_CLASS_ID));
            ASSERT_NE(list, nullptr);
            ASSERT_TRUE(node->GetTMController()->SetRotationController(list));
            IListControl* entries = GetIListControlInterface(list);
            ASSERT_NE(entries, nullptr);
            ASSERT_EQ(entries->GetSubCtrl(0), ac);  // the list took the constraint over as its first entry
        }
        pb->SetValue(AC::ac_viewline_length, 0, 100.0f);
        const QImage with = render();
        pb->SetValue(AC::ac_viewline_length, 0, 0.0f);
        const QImage without = render();
        EXPECT_TRUE(shows(with, lineColour));
        EXPECT_FALSE(shows(without, lineColour));
        EXPECT_TRUE(shows(without, background));
    }
}

TEST_F(AimTest, NodesThatDependOnTheConstraintAreRefused)
{
    INode* child = MakePointNode(L"Pupil");
    node->AttachChild(child, FALSE);
    for (ParamID id : {AC::ac_target, AC::ac_align_node})
        for (INode* bad : {node, child}) {
            PB2Value v;
            v.r = bad;
            EXPECT_FALSE(pb->SetValueChecked(id, 0, v));
        }
    PB2Value v;
    v.r = target;
    EXPECT_TRUE(pb->SetValueChecked(AC::ac_target, 0, v));
    v.r = parent;  // the parent does not depend on its child's rotation
    EXPECT_TRUE(pb->SetValueChecked(AC::ac_align_node, 0, v));
}

TEST_F(AimTest, SceneRoundTripKeepsTheLock)
{
    pb->SetValue(AC::ac_target, 0, target);
    pb->SetValue(AC::ac_aim_axis, 0, 1);
    ac->SetLocked(true);
    const Matrix3 before = World();
    RoundTrip(ip);
    INode* loaded = ip->GetINodeByName(L"Eye");
    ASSERT_NE(loaded, nullptr);
    auto* c = dynamic_cast<AimConstraint*>(loaded->GetTMController()->GetRotationController());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->GetLocked());
    EXPECT_TRUE(MatrixNear(loaded->GetNodeTM(0), before));
}

TEST_F(AimTest, RegistryEntryCreatesTheClass)
{
    EXPECT_FALSE(Veltrik::IsPlaceholderDesc(GetAimConstraintDesc()));
    auto* c = dynamic_cast<AimConstraint*>(ip->CreateInstance(CTRL_ROTATION_CLASS_ID, AIMCONSTRAINT_CLASS_ID));
    ASSERT_NE(c, nullptr);
    OrvaneSDK::KeepAliveRef keep(c);
    WStr name;
    c->GetClassName(name);
    EXPECT_EQ(name, WStr(L"Aim Constraint"));
    EXPECT_EQ(c->NumSubs(), 1);
    EXPECT_EQ(c->GetParamBlockByID(0), c->pblock);
    EXPECT_EQ(c->GetParamBlockByID(1), nullptr);
}

TEST_F(AimTest, RollupEnablesByTargetAndAlign)
{
    auto* panel = new OrvaneSDK::QRollupPanel;
    panel->Install();
    ac->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
    ASSERT_NE(ac->rollup, nullptr);
    EXPECT_EQ(panel->PageTitle(0), QString("Aim Constraint"));
    AimConstraintRollup* r = ac->rollup;
    auto* targetBtn = r->findChild<QPushButton*>("target");
    auto* alignNode = r->findChild<QPushButton*>("align_node");
    auto* align = r->findChild<QComboBox*>("align");
    ASSERT_TRUE(targetBtn && alignNode && align);
    EXPECT_EQ(align->count(), 3);
    EXPECT_EQ(align->currentIndex(), 1);
    EXPECT_TRUE(targetBtn->isEnabled());
    EXPECT_FALSE(alignNode->isEnabled());

    theHold.ClearUndoBuffer();
    align->setCurrentIndex(2);  // bound: one undo step
    EXPECT_EQ(pb->GetInt(AC::ac_align, 0), AC::kAlignNode);
    EXPECT_TRUE(alignNode->isEnabled());
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Parameter Change"));
    theHold.Undo();
    EXPECT_EQ(pb->GetInt(AC::ac_align, 0), AC::kAlignParent);
    EXPECT_FALSE(alignNode->isEnabled());

    pb->SetValue(AC::ac_target, 0, target);
    EXPECT_EQ(targetBtn->text(), QString("Target"));
    pb->SetValue(AC::ac_use_target, 0, 0);
    EXPECT_FALSE(targetBtn->isEnabled());

    ac->EndEditParams(GetCOREObjParam(), 0, nullptr);
    EXPECT_EQ(ac->rollup, nullptr);
    EXPECT_EQ(panel->NumPages(), 0);
    delete panel;
}

// The aim keeps what it reads of its block between evaluations: every change of the block shows at the next one,
// announced or not (a fresh read: the same value written again moves the block's stamp).
TEST_F(AimTest, BlockEditsBetweenEvaluationsShowAtTheNextOneEvenUnannounced)
{
    INode* other = MakePointNode(L"Other", Point3(15.0f, 0.0f, -4.0f));
    INode* frameNode = MakePointNode(L"Frame", Point3(0.0f, 0.0f, 0.0f));
    frameNode->SetNodeTM(0, RotateXMatrix(0.6f));
    pb->SetValue(AC::ac_target, 0, target);
    Matrix3 parentTM = RotateZMatrix(0.3f);
    parentTM.SetTrans(Point3(1.0f, 2.0f, 3.0f));
    auto eval = [&] {
        Matrix3 m = parentTM;
        Interval iv = FOREVER;
        ac->GetValue(0, &m, iv, CTRL_RELATIVE);
        return m;
    };
    auto fresh = [&] {
        pb->SetValue(AC::ac_aim_axis_flip, 0, pb->GetInt(AC::ac_aim_axis_flip));
        return eval();
    };
    auto quietly = [&](const std::function<void()>& f) {
        pb->EnableNotifications(FALSE);
        f();
        pb->EnableNotifications(TRUE);
    };
    const std::pair<const char*, std::function<void()>> edits[] = {
        {"another target", [&] { quietly([&] { pb->SetValue(AC::ac_target, 0, other); }); }},
        {"the aim axis", [&] { quietly([&] { pb->SetValue(AC::ac_aim_axis, 0, 2); }); }},
        {"the aim axis flipped", [&] { quietly([&] { pb->SetValue(AC::ac_aim_axis_flip, 0, 1); }); }},
        {"the align axis", [&] { quietly([&] { pb->SetValue(AC::ac_align_axis, 0, 1); }); }},
        {"aligned to a node",
         [&] {
             quietly([&] {
                 pb->SetValue(AC::ac_align_node, 0, frameNode);
                 pb->SetValue(AC::ac_align, 0, static_cast<int>(AC::kAlignNode));
             });
         }},
        {"the align node deleted", [&] { GetCOREInterface()->DeleteNode(frameNode); }},
        {"the target undone",
         [&] {
             theHold.Begin();
             pb->SetValue(AC::ac_target, 0, target);
             theHold.Accept(L"target");
             eval();
             theHold.Undo();
             EXPECT_EQ(pb->GetINode(AC::ac_target), other);
         }},
        {"the target off", [&] { quietly([&] { pb->SetValue(AC::ac_use_target, 0, 0); }); }},
    };
    for (const auto& [what, run] : edits) {
        SCOPED_TRACE(what);
        eval();
        run();
        const Matrix3 after = eval();
        EXPECT_TRUE(MatrixNear(after, fresh(), 0.0f));
    }
}

}  // namespace
