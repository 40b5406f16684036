// The panel manager window: one window, tabs from the holder, the click point of the context menu, Add commands
// and transform mode, action enabling, geometry kept in the ini file, and the property strip.
#include "uipanel_fixture.h"

#include "uipanel/uipanelmanager.h"
#include "uipanel/uipanelview.h"
#include "uipanel/uipanelviewservices.h"

#include <orvane/spinbox.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabBar>

namespace {

using uitest::Fixture;

// Drives the manager window through its own tabs, actions and fields, and checks what reaches the
// holder, the controls' parameter blocks and the undo stack. Panels come from the holder, so a
// test either fills it before showing the window or uses the New action. Changes made behind the
// window's back, to the selection or the active index, are followed by an explicit refresh call
// before the widgets are compared.
class Manager : public Fixture {
protected:
    void TearDown() override
    {
        // Goes before the fixture's own teardown, while the core and holder that the window works
        // with are still up. Deleting null does nothing, so a test that never opened a window is
        // fine here.
        delete GetPanelManagerDlg();
        // The scale factor belongs to the core, not to the window, so a changed value would carry
        // over into later tests.
        core()->SetUIScaleFactor(1.0f);
        Fixture::TearDown();
    }
    // n panels open in the holder, the given one active.
    std::vector<INode*> Open(int n)
    {
        std::vector<INode*> nodes;
        for (int i = 0; i < n; ++i) {
            INode* node = nullptr;
            MakePanel(&node);
            // The tabs show these node names: the tab at index 1 reads "Panel1".
            node->SetName((L"Panel" + std::to_wstring(i)).c_str());
            GetUIPanelHolder()->AddPanel(node, true);
            nodes.push_back(node);
        }
        return nodes;
    }
    QUIPanelManagerDlg* Show()
    {
        EXPECT_TRUE(Veltrik::PanelViewServices::ShowPanelManagerDlg());
        return GetPanelManagerDlg();
    }
};

TEST_F(Manager, OneWindowAndTabsFollowTheHolder)
{
    const auto nodes = Open(3);
    QUIPanelManagerDlg* dlg = Show();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(Veltrik::PanelViewServices::ShowPanelManagerDlg());
    EXPECT_EQ(GetPanelManagerDlg(), dlg);
    EXPECT_EQ(dlg->tabBar->count(), 3);
    EXPECT_EQ(dlg->tabBar->tabText(1), "Panel1");
    IParamBlock2* hb = GetUIPanelHolder()->pblock;
    // A stored index outside the tabs is held to the nearest one: with three panels 7 gives tab 2
    // and -1 gives tab 0.
    for (const auto& [active, tab] : {std::pair{7, 2}, std::pair{-1, 0}}) {
        {
            // Keeps this setup write out of the undo stack.
            OrvaneSDK::HoldSuspend suspend;
            hb->SetValue(uih_active, 0, active);
        }
        dlg->RefreshTabs();
        EXPECT_EQ(dlg->tabBar->currentIndex(), tab);
        EXPECT_EQ(GetActiveUIPanelNode(), nodes[tab]);
    }
    const int entries = theHold.NumUndoEntries();
    // The loop left tab 0 current, so this is a real change; QTabBar sends no currentChanged for
    // the index it already has.
    dlg->tabBar->setCurrentIndex(1);  // a click on a tab
    EXPECT_EQ(GetActiveUIPanelNode(), nodes[1]);
    EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
}

TEST_F(Manager, ContextMenuPointAndAddCommand)
{
    Open(1);
    QUIPanelManagerDlg* dlg = Show();
    EXPECT_EQ(dlg->windowTitle(), "UIPanel Manager");
    dlg->Action("Toggle")->trigger();  // before any right click: at (20, 20)
    UIPanel* panel = QUIPanelView::GetViewPanel();
    ASSERT_EQ(panel->NumControls(), 1);
    EXPECT_EQ(PB(panel, 0)->GetPoint2(uic_position, 0), Point2(20, 20));
    EXPECT_EQ(dlg->windowTitle(), "UIPanel Manager (Transforming)");
    EXPECT_TRUE(dlg->scrollArea->styleSheet().contains("253, 176, 0"));

    core()->SetUIScaleFactor(1.5f);
    // The click is held to the panel and divided by the UI scale: x = -5 becomes 0, y = 30 / 1.5 =
    // 20.
    dlg->ShowContextMenu(dlg->view->mapToGlobal(QPoint(-5, 30)));
    EXPECT_EQ(dlg->lastClickPoint[0], 0.0f);
    EXPECT_EQ(dlg->lastClickPoint[1], 20.0f);
    dlg->Action("Picker")->trigger();
    EXPECT_EQ(PB(panel, 1)->GetPoint2(uic_position, 0), Point2(0, 20));

    // Adding the toggle had already switched transform mode on, as the title above shows.
    dlg->Action("Transform")->trigger();  // checked: turns transform mode off
    EXPECT_FALSE(IsUIPanelTransforming());
    EXPECT_EQ(dlg->windowTitle(), "UIPanel Manager");
    EXPECT_TRUE(dlg->scrollArea->styleSheet().contains("transparent"));
}

TEST_F(Manager, NewPanelBecomesTheActiveTab)
{
    QUIPanelManagerDlg* dlg = Show();
    EXPECT_EQ(dlg->tabBar->count(), 0);
    EXPECT_FALSE(dlg->Action("Close")->isEnabled());
    const int entries = theHold.NumUndoEntries();
    dlg->Action("New")->trigger();
    EXPECT_EQ(dlg->tabBar->count(), 1);
    EXPECT_NE(QUIPanelView::GetViewPanel(), nullptr);
    EXPECT_TRUE(dlg->Action("Close")->isEnabled());
    // Creating the panel and opening it in the holder undo as one step.
    EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
}

TEST_F(Manager, ActionsFollowTheSelection)
{
    Open(1);
    QUIPanelManagerDlg* dlg = Show();
    UIPanel* panel = QUIPanelView::GetViewPanel();
    panel->AddControl(kUICToggle, Point2(0, 0), false);
    panel->AddControl(kUICPicker, Point2(50, 0), false);
    panel->DeselectAllControls();
    Select(panel, {0});
    dlg->UpdateActions();
    EXPECT_FALSE(dlg->Action("Align Horizontal")->isEnabled());
    EXPECT_TRUE(dlg->Action("Mirror Horizontal")->isEnabled());
    EXPECT_TRUE(dlg->Action("Show In Track View")->isEnabled());
    EXPECT_TRUE(dlg->Action("Reset (Ctrl+RMB)")->isEnabled());
    EXPECT_FALSE(dlg->Action("Slider / Spinner Properties")->isEnabled());
    EXPECT_FALSE(dlg->Action("Paste")->isEnabled());
    // Nothing is deselected first, so control 0 stays selected beside 1; aligning needs the two.
    Select(panel, {1});
    dlg->UpdateActions();
    EXPECT_TRUE(dlg->Action("Align Horizontal")->isEnabled());
    EXPECT_FALSE(dlg->Action("Assign Selected Object(s)")->isEnabled());  // no scene selection
    dlg->OnCopy();
    // No UpdateActions call comes between, so the copy alone has to enable Paste.
    EXPECT_TRUE(dlg->Action("Paste")->isEnabled());
}

TEST_F(Manager, GeometryIsKeptInTheIniFile)
{
    Open(1);
    QUIPanelManagerDlg* dlg = Show();
    EXPECT_EQ(dlg->size(), QSize(700, 500));
    dlg->resize(640, 480);
    dlg->close();  // deletes the window
    // close() only posts the deletion, and no event loop runs here to carry it out; without this
    // the old window would still be found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GetPanelManagerDlg(), nullptr);
    QUIPanelManagerDlg* again = Show();
    // Differs from the 700 x 500 default, so only the stored size can give it.
    EXPECT_EQ(again->size(), QSize(640, 480));
}

TEST_F(Manager, PropertyStripShowsAndWritesTheSelection)
{
    Open(1);
    QUIPanelManagerDlg* dlg = Show();
    UIPanel* panel = QUIPanelView::GetViewPanel();
    panel->AddControl(kUICHorizontalSlider, Point2(0, 0), false);
    panel->AddControl(kUICHorizontalSlider, Point2(0, 50), false);
    panel->AddControl(kUICToggle, Point2(0, 100), false);
    panel->DeselectAllControls();
    Select(panel, {0, 1});
    dlg->RefreshPropertyStrip();
    EXPECT_EQ(dlg->nameEdit->text(), "<Multiple>");
    EXPECT_TRUE(dlg->valueField->isEnabled());
    EXPECT_FALSE(dlg->xField->isEnabled());
    // Leaving the name field untouched keeps both labels.
    emit dlg->nameEdit->editingFinished();
    // The placeholder stands for several labels and must not be written back as one.
    EXPECT_STRNE(PB(panel, 0)->GetStr(uic_label, 0), L"<Multiple>");
    dlg->valueField->setValue(0.75);
    EXPECT_FLOAT_EQ(PB(panel, 0)->GetFloat(uic_value, 0), 0.75f);
    // One edit writes to both selected sliders.
    EXPECT_FLOAT_EQ(PB(panel, 1)->GetFloat(uic_value, 0), 0.75f);

    panel->DeselectAllControls();
    Select(panel, {2});
    dlg->RefreshPropertyStrip();
    EXPECT_TRUE(dlg->nameEdit->isEnabled());
    // A toggle can be named but has no slider value to edit.
    EXPECT_FALSE(dlg->valueField->isEnabled());
}

}  // namespace
