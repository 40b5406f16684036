// The frame of the tabbed manager dialogs (pose kits, UI panels): a free-sizing window that deletes itself on
// close, with minimise and maximise buttons, a main column without margins (4 px below) and a tab bar of the
// managers' style (base drawn, names elided on the right, fixed order, tabs as wide as their names, a context
// menu of its own). The dialog adds its menus, tabs, view and strip.
#pragma once

#include <QString>

class QDialog;
class QTabBar;
class QVBoxLayout;
class QWidget;

namespace Veltrik::ManagerDialog {

// Titles and styles dlg; answers its main column (owned by dlg).
QVBoxLayout* SetUp(QDialog* dlg, const QString& title);
// A tab bar in the managers' style (owned by parent).
QTabBar* MakeTabBar(QWidget* parent);

}  // namespace Veltrik::ManagerDialog
