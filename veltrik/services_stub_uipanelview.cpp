// Stand-ins for the panel manager window, its view and the action script editor, as the panel model calls them:
// there is no window. The panel editor defines the same functions strongly, and its are linked instead.
#include "uipanel/uipanelviewservices.h"

namespace Veltrik::PanelViewServices {

__attribute__((weak)) bool ShowPanelManagerDlg() { return false; }
__attribute__((weak)) bool PanelManagerExists() { return false; }
__attribute__((weak)) void RefreshPanelManagerTabs() {}
__attribute__((weak)) void RefreshPanelManagerView() {}
__attribute__((weak)) QWidget* OpenActionScriptDlg(UIAction*) { return nullptr; }
__attribute__((weak)) void RefreshActionScriptDlg(UIAction*) {}
__attribute__((weak)) void CloseActionScriptDlg(UIAction*) {}

}  // namespace Veltrik::PanelViewServices
