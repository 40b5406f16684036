// QPoseKitManagerDlg: the modeless "PoseKit Manager" window. One tab per pose kit open in the scene's holder (the
// current tab is the kit in activePoseKit), the thumbnail grid of that kit (QPoseKitView), a property strip for the
// selected pose (name, colour, weight in percent, move buttons, "Create Pose") and the Kit, Pose and Help menus.
// Every command works on the active kit through IPoseKit and on the holder; a command without what it needs does
// nothing (only "Create" with nothing selected says so, in a message box). At most one window exists; the kit and
// the holder ask it to refresh after their own changes. The window's geometry is kept in the host's ini file,
// section "PoseManager". Host UI thread only.
#pragma once

#include <QDialog>

#include <map>
#include <vector>

class INode;
class PoseKit;
class QAction;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QPoseKitView;
class QTabBar;
class QScrollArea;
struct NotifyInfo;

namespace OrvaneSDK {
class QorvaneDoubleSpinBox;
class QOrvaneColorSwatch;
}

class QPoseKitManagerDlg : public QDialog {
public:
    explicit QPoseKitManagerDlg(QWidget* parent = nullptr);
    ~QPoseKitManagerDlg() override;

    // Rebuilds the tabs from the holder and makes the current tab's node the active pose kit.
    void RefreshTabs();
    // Refills the property strip from the view's selection.
    void RefreshPropertyStrip();
    QPoseKitView* View() const { return view; }
    // The kit commands' node and kit (null when none).
    static INode* ActiveNode();
    static PoseKit* ActiveKit();
    // The menu action with that text ("Kit/Close" style paths are not used: texts are unique per menu), or null.
    QAction* KitAction(const QString& text) const;
    QAction* PoseAction(const QString& text) const;

    // ---- commands
    void OnNewPoseKit();
    void OnOpenFromScene();
    void OnLoad();
    void OnSave();
    void OnSaveSelected();
    void OnClose();
    void OnCloseAll();
    void OnCloseAllButActive();
    void OnRename();
    void OnDeleteKit();
    void OnCreatePose();
    // Apply: the first selected pose at weight 1, to every node of that name; To Selection: to the selected nodes
    // only; To Mirror: mirrored.
    void OnApply(bool toSelection = false, bool toMirror = false);
    void OnApplyToSelection();
    void OnApplyToMirror();
    void OnCopy();
    void OnPaste();
    void OnDeletePoses();
    void OnUpdatePose();
    void OnUpdateThumbnail();
    void OnMoveUp();
    void OnMoveDown();
    void OnSelectNodes();
    void OnTabChanged(int index);
    void OnPoseNameEdited();
    void OnPoseColorChanged(const QColor& color);
    void OnWeightChanged(double value);
    // Help menu: the online documentation in the web browser; the About box.
    void OnHelp();
    void OnAbout();
    // A registered host notification: the interface colours changed (the palette is reloaded and the view
    // repainted); any other code rebuilds the tabs.
    void OnHostNotification(int code);

    // The strip's widgets, read by tests.
    QTabBar* tabBar = nullptr;
    QLineEdit* nameEdit = nullptr;
    OrvaneSDK::QOrvaneColorSwatch* colorSwatch = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* weightSpin = nullptr;
    QPushButton* btnMoveUp = nullptr;
    QPushButton* btnMoveDown = nullptr;
    QPushButton* btnCreate = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void NotifyProc(void* param, NotifyInfo* info);
    void BuildMenus();
    void BuildStrip(class QVBoxLayout* main);
    void ReadGeometry();
    void WriteGeometry();
    void ShowTabContextMenu(const QPoint& pos);
    void ShowPoseContextMenu(const QPoint& globalPos, int index);
    std::vector<int> SelectedAscending() const;
    int FirstSelected() const;

    bool updatingTabs = false;
    QPoseKitView* view = nullptr;
    QScrollArea* scrollArea = nullptr;
    QMenuBar* menuBar = nullptr;
    QMenu* kitMenu = nullptr;
    QMenu* poseMenu = nullptr;
    QMenu* helpMenu = nullptr;
    std::map<QString, QAction*> kitActions, poseActions;
};

// The open window, or null.
QPoseKitManagerDlg* GetPoseKitManagerDlg();
// Creates the window when there is none (parented to the host main window), refreshes its tabs, shows, raises and
// activates it.
QPoseKitManagerDlg* ShowPoseKitManagerDlg();
