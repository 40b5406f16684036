/*
 * Prepares a manager dialog's window and main column and builds its tab bar; the two functions
 * share no state, and the caller places the bar in the column.
 */
#include "extra/managerdialog.h"

#include <QDialog>
#include <QTabBar>
#include <QVBoxLayout>

namespace Veltrik::ManagerDialog {

QVBoxLayout* SetUp(QDialog* dlg, const QString& title)
{
    dlg->setWindowTitle(title);
    dlg->setWindowFlags(dlg->windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    // Closing destroys dlg, so it must have been created with new, and plain pointers to it are
    // stale afterwards.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setMinimumSize(0, 0);
    dlg->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* main = new QVBoxLayout(dlg);
    main->setContentsMargins(0, 0, 0, 4);
    main->setSpacing(0);
    return main;
}

QTabBar* MakeTabBar(QWidget* parent)
{
    auto* tabBar = new QTabBar(parent);
    tabBar->setDrawBase(true);
    tabBar->setElideMode(Qt::ElideRight);
    tabBar->setMovable(false);
    tabBar->setExpanding(false);
    tabBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tabBar->setContextMenuPolicy(Qt::CustomContextMenu);
    return tabBar;
}

}  // namespace Veltrik::ManagerDialog
