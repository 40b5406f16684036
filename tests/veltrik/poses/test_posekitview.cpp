// The thumbnail view: grid geometry, clicks with and without modifiers, the rubber band, the live weight drag with
// its one undo step, and painting.
#include "posekit_fixture.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QMouseEvent>

namespace posetest {
namespace {

// Drives the pose kit's thumbnail view with synthetic mouse events and compares the selection, the
// scene, the undo buffer and rendered pixels with fixed expectations. Each test first makes a kit
// active, because the view is never handed one and reads the active kit. Click and Drag are both
// built on Mouse, which delivers events synchronously, so results can be checked right after the
// call. The pixel positions in all tests depend on the card layout that GridGeometry pins down, so
// a layout change there breaks the other tests too.
class PoseKitViewTest : public PoseKitTest {
protected:
    // Makes a kit with n plain poses named P0, P1 and so on, and makes it the active one. With n =
    // 0 the kit is active but empty, so a pose created afterwards gets index 0.
    PoseKit* ActiveKit(int n, INode** node = nullptr)
    {
        INode* nd = nullptr;
        PoseKit* kit = MakeKit(&nd, L"Kit");
        for (int i = 0; i < n; ++i)
            AddPlainPose(kit, (L"P" + std::to_wstring(i)).c_str());
        SetActivePoseKit(nd);
        if (node)
            *node = nd;
        return kit;
    }
    static void Mouse(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button,
                      Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Qt reports the buttons held after the event: a release holds none here, and a move names
        // no causing button but still lists the held one, which is how a widget recognises a drag.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
        QApplication::sendEvent(w, &e);
    }
    static void Click(QWidget* w, QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton, mods);
        Mouse(w, QEvent::MouseButtonRelease, p, Qt::LeftButton, mods);
    }
    static void Drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, mods);
        // The halfway move makes a drag arrive in two steps, so a result that wrongly accumulated
        // per move would differ from one computed from the press point.
        Mouse(w, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton, mods);
        Mouse(w, QEvent::MouseMove, to, Qt::LeftButton, mods);
        Mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, mods);
    }
};

TEST_F(PoseKitViewTest, GridGeometry)
{
    ActiveKit(7);
    QPoseKitView view;
    // The expected values fit a margin of 5 and a pitch of 105 by 125: three columns need 5 + 3 *
    // 105 = 320, seven poses then take three rows, and their height is 5 + 3 * 125 = 380.
    view.resize(320, 100);
    EXPECT_EQ(view.GetColumnCount(), 3);
    EXPECT_EQ(view.GetRowCount(), 3);
    view.UpdateMinimumHeight();
    EXPECT_EQ(view.minimumHeight(), 380);
    // Pose 4 is row 1, column 1: x = 5 + 105 and y = 5 + 125.
    EXPECT_EQ(view.GetPoseRect(4), QRect(110, 130, 100, 120));
    EXPECT_EQ(view.GetThumbRect(0), QRect(10, 30, 90, 90));
    EXPECT_EQ(view.GetPoseAt(QPoint(50, 60)), 0);
    EXPECT_EQ(view.GetPoseAt(QPoint(107, 60)), -1);  // the spacing between cards
    EXPECT_EQ(view.GetPoseAt(QPoint(250, 300)), -1);  // beyond the last pose
    view.resize(50, 100);
    EXPECT_EQ(view.GetColumnCount(), 1);
    SetActivePoseKit(nullptr);
    EXPECT_EQ(view.GetRowCount(), 1);
    EXPECT_EQ(view.GetPoseAt(QPoint(50, 60)), -1);
}

TEST_F(PoseKitViewTest, ClicksSelectToggleAndClear)
{
    ActiveKit(4);
    QPoseKitView view;
    view.resize(430, 300);
    int notified = 0;
    view.selectionChanged = [&] { ++notified; };
    // These points lie at y 15, above the thumbnails that start at y 30, so a press selects and
    // starts no weight drag.
    const QPoint name0(50, 15), name1(155, 15), name2(260, 15);
    Click(&view, name0);
    EXPECT_EQ(view.GetSelectedPoses(), (std::set<int>{0}));
    EXPECT_FALSE(view.dragging);
    Click(&view, name1, Qt::ControlModifier);
    Click(&view, name2, Qt::ShiftModifier);
    EXPECT_EQ(view.GetSelectedPoses(), (std::set<int>{0, 1, 2}));
    Click(&view, name1, Qt::ControlModifier);
    Click(&view, name0, Qt::AltModifier);
    EXPECT_EQ(view.GetSelectedPoses(), (std::set<int>{2}));
    Click(&view, QPoint(107, 60));
    EXPECT_TRUE(view.GetSelectedPoses().empty());
    // One notification per click: five on cards and the one in the gap that clears.
    EXPECT_EQ(notified, 6);

    // A right click keeps a selection that holds the card and reports the card.
    view.SelectPoses({1, 2}, true, false);
    // Starts at a value the view does not report, so a callback that never ran cannot pass for the
    // -1 of empty space.
    int menuIndex = -5;
    view.contextMenuRequested = [&](const QPoint&, int i) { menuIndex = i; };
    Mouse(&view, QEvent::MouseButtonPress, name1, Qt::RightButton);
    EXPECT_EQ(view.GetSelectedPoses(), (std::set<int>{1, 2}));
    EXPECT_EQ(menuIndex, 1);
    Mouse(&view, QEvent::MouseButtonPress, QPoint(400, 280), Qt::RightButton);
    EXPECT_EQ(menuIndex, -1);
}

TEST_F(PoseKitViewTest, RubberBandAddsRemovesAndToggles)
{
    ActiveKit(4);
    QPoseKitView view;
    view.resize(430, 300);
    // The band starts in the margin, outside every card. It ends at x 300, inside card 2 (215 to
    // 314), so touching a card is enough to take it.
    Drag(&view, QPoint(2, 2), QPoint(300, 20));
    EXPECT_EQ(view.GetSelectedPoses(), (std::set<int>{0, 1, 2}));
    Drag(&view, QPoint(2, 2), QPoint(150, 20), Qt::AltModifier);
    EXPECT_EQ(view.GetSelectedPoses(), (std::set<int>{2}));
    // The band touches cards 1, 2 and 3 while only 2 is selected, so toggling drops 2 and adds the
    // others.
    Drag(&view, QPoint(150, 2), QPoint(420, 20), Qt::ShiftModifier);
    EXPECT_EQ(view.GetSelectedPoses(), (std::set<int>{1, 3}));
    EXPECT_FALSE(view.rubberBandActive);
}

TEST_F(PoseKitViewTest, DraggingAThumbnailAppliesThePoseByWeight)
{
    const Chain c = MakeChain();
    PoseKit* kit = ActiveKit(0);
    Select(c.All());
    kit->CreatePoseFromSelection();
    const Point3 posed = c.root->GetNodeTM(0).GetTrans();
    // Moves the chain off the stored pose; without a distance between the two, no weight could be
    // told from another.
    Disturb(c);
    const Point3 away = c.root->GetNodeTM(0).GetTrans();
    // Drops whatever the setup recorded, so the counts below belong to the drags alone.
    theHold.ClearUndoBuffer();
    QPoseKitView view;
    view.resize(320, 300);
    const QPoint thumb(50, 70);

    struct Case {
        QPoint to;
        float weight;
    };
    // A 2 pixel move still counts as a click and applies the full pose. Beyond that, 100 pixels
    // right give 0.5 and 100 pixels down give -0.5, which pushes the chain away from the pose.
    for (const Case& k : {Case{thumb + QPoint(2, 0), 1.0f}, Case{thumb + QPoint(100, 0), 0.5f},
                          Case{thumb + QPoint(0, 100), -0.5f}}) {
        SCOPED_TRACE(k.weight);
        Drag(&view, thumb, k.to);
        EXPECT_TRUE(rigtest::PointNear(c.root->GetNodeTM(0).GetTrans(), away + (posed - away) * k.weight, 1e-3f));
        EXPECT_EQ(theHold.NumUndoEntries(), 1);
        EXPECT_EQ(theHold.UndoLabel(), WStr(L"Apply Pose"));
        EXPECT_EQ(theHold.HoldLevel(), 0);
        theHold.Undo();
        // Undo leaves an entry that could be redone; clearing it gives the next case an empty
        // buffer and the same starting scene.
        theHold.ClearUndoBuffer();
        EXPECT_TRUE(rigtest::PointNear(c.root->GetNodeTM(0).GetTrans(), away, 1e-3f));
    }

    // A right press during a live drag puts the scene back and records nothing.
    Mouse(&view, QEvent::MouseButtonPress, thumb, Qt::LeftButton);
    Mouse(&view, QEvent::MouseMove, thumb + QPoint(60, 0), Qt::LeftButton);
    EXPECT_TRUE(view.dragMoved);
    EXPECT_FALSE(rigtest::PointNear(c.root->GetNodeTM(0).GetTrans(), away, 1e-3f));
    Mouse(&view, QEvent::MouseButtonPress, thumb + QPoint(60, 0), Qt::RightButton);
    EXPECT_FALSE(view.dragging);
    EXPECT_TRUE(rigtest::PointNear(c.root->GetNodeTM(0).GetTrans(), away, 1e-3f));
    // The left button comes up after the cancel, and this late release must neither apply the pose
    // nor leave a hold open.
    Mouse(&view, QEvent::MouseButtonRelease, thumb + QPoint(60, 0), Qt::LeftButton);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    EXPECT_EQ(theHold.HoldLevel(), 0);
}

TEST_F(PoseKitViewTest, PaintsCardsInThePoseColoursWithTheirThumbnails)
{
    PoseKit* kit = ActiveKit(2);
    kit->poses[0]->color = Color(1.0f, 0.0f, 0.0f);
    // Same size as the thumbnail area and saved as PNG, which is lossless, so the exact green can
    // be expected back.
    QImage thumb(90, 90, QImage::Format_RGB888);
    thumb.fill(QColor(0, 255, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    thumb.save(&buffer, "PNG");
    kit->poses[0]->thumbnail.assign(png.begin(), png.end());
    kit->poses[1]->thumbnail = {1, 2, 3};  // not an image: black
    QPoseKitView view;
    view.resize(320, 200);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    view.render(&image);
    // Card 0 covers y 5 to 124 and its thumbnail starts at y 30, so y 27 samples the card's own
    // colour, and y 70 samples the picture.
    EXPECT_EQ(image.pixelColor(50, 27), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(50, 70), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(155, 70), QColor(0, 0, 0));
}

}  // namespace
}  // namespace posetest
