// What the panel model asks of the panel manager window, its view and the action script editor. The model calls
// these and nothing else of the editor (uipanelviewservices.cpp defines them beside the editor). Without a Qt
// application there is no window: ShowPanelManagerDlg answers false and OpenActionScriptDlg null, and the calls
// that reach an existing window do nothing while there is none.
#pragma once

class QWidget;
class UIAction;

namespace Veltrik::PanelViewServices {

// Shows the panel manager window (made when missing); false when there is no window to show.
bool ShowPanelManagerDlg();
// Whether the manager window exists.
bool PanelManagerExists();
// Rebuilds the manager's tabs from the holder (which also makes the active tab's node the active UI panel).
void RefreshPanelManagerTabs();
// Repaints the view and refreshes the property strip, unless the view is in the middle of a mouse interaction.
void RefreshPanelManagerView();
// Opens the action's script editor, or shows and raises the open one; null when no window can be shown.
QWidget* OpenActionScriptDlg(UIAction* action);
// Makes the open editor of the action refill itself from the action.
void RefreshActionScriptDlg(UIAction* action);
// Closes the editor of the action (the action is going away).
void CloseActionScriptDlg(UIAction* action);

}  // namespace Veltrik::PanelViewServices
