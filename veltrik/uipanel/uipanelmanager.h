// QUIPanelManagerDlg: the "UIPanel Manager" window where animators use picker panels and riggers edit them. One
// tab per panel the scene's UIPanelHolder keeps open, the active panel in a QUIPanelView inside a scroll area, the
// Panel / Add / Edit / Properties / Help menus (57 actions, also offered as context menus) and a property strip for
// the label, colour and values of the selected controls.
//
// - At most one window; GetPanelManagerDlg answers it (null when closed). Closing saves its geometry in the host's
//   ini file (section "UIPanelManager") and deletes it; the panels stay open in the holder.
// - The active panel is the global activeUIPanel; the window never keeps a panel pointer of its own. Every command
//   goes through IUIPanel or the holder, one undo step each; "full refresh" = view, strip, actions.
// - Transform mode (uiPanelTransforming) shows as the checked "Transform" action, the title
//   "UIPanel Manager (Transforming)" and an orange frame around the scroll area.
// - Host notifications (scene reset, new, open, ...) drop the image cache and rebuild the tabs; the colour-scheme
//   notification reloads the palette; time changes repaint the view and refresh the strip. Host UI thread only.
#pragma once

#include "uipanel/uipanel.h"

#include <orvane/core.h>

#include <QDialog>
#include <QPointer>

#include <map>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QScrollArea;
class QTabBar;
class QUIPanelView;
namespace OrvaneSDK {
class QOrvaneColorSwatch;
class QorvaneDoubleSpinBox;
}  // namespace OrvaneSDK

class QUIPanelManagerDlg : public QDialog, public TimeChangeCallback {
public:
    explicit QUIPanelManagerDlg(QWidget* parent = nullptr);
    ~QUIPanelManagerDlg() override;

    // The UIPanel of the active panel node (through derived objects), or null.
    static UIPanel* GetActivePanelObject();

    void RefreshTabs();
    void RefreshPropertyStrip();
    void UpdateActions();
    // Title, transform-mode frame and command enabling.
    void RefreshState() { UpdateActions(); }
    // Full refresh: view, strip, actions.
    void FullRefresh();
    void OnCopy();
    void OnPaste();
    void ShowContextMenu(const QPoint& globalPos);
    void TimeChanged(TimeValue t) override;

    // The action of a menu entry by its text ("Toggle", "Paste", ...); null when none.
    QAction* Action(const QString& text) const;

    QUIPanelView* view = nullptr;
    QScrollArea* scrollArea = nullptr;
    QTabBar* tabBar = nullptr;
    float lastClickPoint[2] = {20.0f, 20.0f};

    // ---- property strip
    QLineEdit* nameEdit = nullptr;
    OrvaneSDK::QOrvaneColorSwatch* colorSwatch = nullptr;
    QLabel* valueLabel = nullptr;
    QLabel* xLabel = nullptr;
    QLabel* yLabel = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* valueField = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* xField = nullptr;
    OrvaneSDK::QorvaneDoubleSpinBox* yField = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void BuildStrip();
    void ReadGeometry();
    void WriteGeometry();
    void OnTabChanged(int index);
    void ShowTabMenu(const QPoint& p);
    QAction* Add(QMenu* menu, const QString& text, std::function<void()> handler);
    void AddControlCommand(int type);
    void TransformCommand(int type);
    void KeyCommand(int which);
    void OnLabelEdited();
    void OnColorChanged(const Color& c);
    void OnValueChanged(ParamID id, double v);
    void OnInteractive(bool interactive, bool cancelled);
    bool PickImageFile(QString& path);

    static void PanelManagerNotifyProc(void* param, NotifyInfo* info);

    bool tabsRefreshing = false;
    bool stripUpdating = false;
    QMenuBar* menuBar = nullptr;
    QMenu* panelMenu = nullptr;
    QMenu* addMenu = nullptr;
    QMenu* editMenu = nullptr;
    QMenu* alignMenu = nullptr;
    QMenu* mirrorMenu = nullptr;
    QMenu* arrangeMenu = nullptr;
    QMenu* propsMenu = nullptr;
    QMenu* helpMenu = nullptr;
    std::map<QString, QAction*> actions;
};

// The window, or null when none exists.
QUIPanelManagerDlg* GetPanelManagerDlg();
