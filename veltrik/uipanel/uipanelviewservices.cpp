// What the panel model asks of the manager window, its view and the action script editor.
#include "uipanel/uipanelviewservices.h"

#include "uipanel/uiaction.h"
#include "uipanel/uiactionscriptdlg.h"
#include "uipanel/uipanelmanager.h"
#include "uipanel/uipanelview.h"

#include <orvane/core.h>

#include <QApplication>

namespace Veltrik::PanelViewServices {

bool ShowPanelManagerDlg()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    QUIPanelManagerDlg* dlg = GetPanelManagerDlg();
    if (!dlg) {
        Interface* ip = GetCOREInterface();
        dlg = new QUIPanelManagerDlg(ip ? ip->GetMainWindow() : nullptr);
    }
    dlg->RefreshTabs();
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    return true;
}

bool PanelManagerExists() { return GetPanelManagerDlg() != nullptr; }

void RefreshPanelManagerTabs()
{
    if (QUIPanelManagerDlg* dlg = GetPanelManagerDlg())
        dlg->RefreshTabs();
}

void RefreshPanelManagerView()
{
    QUIPanelManagerDlg* dlg = GetPanelManagerDlg();
    if (!dlg)
        return;
    // A running value drag repaints by itself; the strip follows when it ends.
    if (dlg->view && (dlg->view->valueDragging || dlg->view->transforming))
        return;
    if (dlg->view)
        dlg->view->update();
    dlg->RefreshPropertyStrip();
}

QWidget* OpenActionScriptDlg(UIAction* action)
{
    if (!action || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    auto* dlg = qobject_cast<QWidget*>(action->scriptDlg);
    if (!dlg) {
        dlg = new QUIPanelSetScriptDlg(action, GetPanelManagerDlg());
        action->scriptDlg = dlg;
    }
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    return dlg;
}

void RefreshActionScriptDlg(UIAction* action)
{
    if (action && action->scriptDlg)
        if (auto* dlg = dynamic_cast<QUIPanelSetScriptDlg*>(action->scriptDlg))
            dlg->RefreshFromAction();
}

void CloseActionScriptDlg(UIAction* action)
{
    if (!action || !action->scriptDlg)
        return;
    auto* dlg = dynamic_cast<QUIPanelSetScriptDlg*>(action->scriptDlg);
    action->scriptDlg = nullptr;
    if (dlg) {
        // The action is going away: the editor must not write into it any more.
        dlg->action = nullptr;
        dlg->close();
    }
}

}  // namespace Veltrik::PanelViewServices
