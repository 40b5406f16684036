// The kit in the viewport: the icon's polylines, the boxes from "size", and the rollout.
#include "posekit_fixture.h"

#include "poses/posekitdisplay.h"

#include <orvane/box3.h>
#include <orvane/render.h>

#include <QPushButton>

#include <cmath>

namespace posetest {
namespace {

using PoseKitDisplay = PoseKitTest;

TEST_F(PoseKitDisplay, IconIsABodyAHeadAndARing)
{
    EXPECT_EQ(PoseKitIcon::Body().size(), 63u);
    EXPECT_EQ(PoseKitIcon::Head().size(), 24u);
    const std::vector<Point3> ring = PoseKitIcon::Ring();
    ASSERT_EQ(ring.size(), 48u);
    // The 48 points go once round, so every 12th is a quarter turn on: +X, +Y, -X, -Y. Point 6,
    // halfway between two of these, lies slightly nearer the centre (0.99878 against 0.999042), so
    // the ring is not an exact circle.
    EXPECT_NEAR(ring[0].x, 0.999042f, 1e-6f);
    EXPECT_NEAR(ring[12].y, 0.999042f, 1e-6f);
    EXPECT_NEAR(ring[24].x, -0.999042f, 1e-6f);
    EXPECT_NEAR(ring[36].y, -0.999042f, 1e-6f);
    EXPECT_NEAR(Length(ring[6]), 0.99878f, 1e-4f);
    for (const Point3& p : ring)
        EXPECT_NEAR(Length(p), 0.999f, 2e-3f);
}

TEST_F(PoseKitDisplay, BoxesFollowTheSize)
{
    INode* node = nullptr;
    PoseKit* kit = MakeKit(&node);
    Box3 box;
    kit->GetLocalBoundBox(0, node, nullptr, box);
    EXPECT_TRUE(rigtest::PointNear(box.pmin, Point3(-10, -10, -1)));
    EXPECT_TRUE(rigtest::PointNear(box.pmax, Point3(10, 10, 1)));
    kit->pblock->SetValue(pk_size, 0, 0.0f);
    kit->GetLocalBoundBox(0, node, nullptr, box);
    // Size 0 shrinks the box to a single point and does not turn it inside out.
    EXPECT_TRUE(rigtest::PointNear(box.pmin, box.pmax));

    // Drawn in the viewport, the ring reaches about half the size from the node.
    kit->pblock->SetValue(pk_size, 0, 20.0f);
    ViewExp vpt(VIEW_FRONT, 200, 200);
    kit->Display(0, node, &vpt, 0);
    const Box3 drawn = vpt.getGW()->getRecordedBounds();
    // The ring's radius of 0.999042 is scaled by half the size: 0.999042 * 10 = 9.99.
    EXPECT_NEAR(drawn.pmax.x, 9.99f, 0.01f);
    EXPECT_NEAR(drawn.pmin.x, -9.99f, 0.01f);
    EXPECT_EQ(kit->GetObjectName(), std::wstring(L"Pose Kit"));
}

TEST_F(PoseKitDisplay, RolloutBindsSizeAndOpensTheKit)
{
    INode* node = nullptr;
    PoseKit* kit = MakeKit(&node, L"Kit");
    MSTR title;
    int flagsA = 0, flagsB = 0;
    // The widget comes straight from the class descriptor without a panel to hold it, so the test
    // deletes it itself.
    auto* w = static_cast<PoseKitQtRollout*>(GetPoseKitDesc()->CreateQtWidget(*kit, *kit->pblock, 0, title,
                                                                               flagsA, flagsB));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(title, MSTR(L"Parameters"));
    EXPECT_EQ(kit->rollout, w);
    EXPECT_EQ(w->objectName(), QStringLiteral("PoseKitRollout"));
    EXPECT_NE(w->findChild<QWidget*>(QStringLiteral("size")), nullptr);
    // The click must make this kit's node the active one. TearDown removes the manager dialog if
    // one is open.
    w->btnOpenManager->click();
    EXPECT_EQ(GetActivePoseKitNode(), node);
    delete w;
    // Deleting the widget has to clear the kit's pointer to it, or the kit would keep the address
    // of a deleted widget.
    EXPECT_EQ(kit->rollout, nullptr);
}

}  // namespace
}  // namespace posetest
