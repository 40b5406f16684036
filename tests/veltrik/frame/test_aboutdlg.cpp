// The about dialog, shown off screen.
#include "aboutdlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Builds the dialog and looks up its child widgets by object name, then runs it modally and closes
// it by button, Escape and close() to check the result code. A pointer found by name is asserted
// before it is used, so a renamed widget ends the test instead of crashing it.
TEST(AboutDialog, ShowsTheVersionWithoutAHelpButton)
{
    QtAboutDlg dlg;
    EXPECT_EQ(dlg.objectName(), QStringLiteral("AboutDlg"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Veltrik"));
    EXPECT_EQ(dlg.size(), QSize(350, 175));
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);

    auto* version = dlg.findChild<QLabel*>(QStringLiteral("lblVersion"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("2.00.01"));
    auto* title = dlg.findChild<QLabel*>(QStringLiteral("lblTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Veltrik for Orvane\nRigging and Animation Toolkit"));
    auto* link = dlg.findChild<QLabel*>(QStringLiteral("lblLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(link->openExternalLinks());
    ASSERT_NE(dlg.findChild<QLabel*>(QStringLiteral("lblCredits")), nullptr);
    auto* legal = dlg.findChild<QLabel*>(QStringLiteral("lblCopyright"));
    ASSERT_NE(legal, nullptr);
    EXPECT_TRUE(legal->text().contains(QtAboutDlg::BuildYear()));
    EXPECT_EQ(QtAboutDlg::BuildYear().size(), 4);
    for (QLabel* l : {title, version, link, legal})
        EXPECT_EQ(l->alignment(), Qt::AlignCenter) << l->objectName().toStdString();
    ASSERT_NE(dlg.findChild<QVBoxLayout*>(QStringLiteral("verticalLayoutMain")), nullptr);
    ASSERT_NE(dlg.findChild<QHBoxLayout*>(QStringLiteral("horizontalLayoutButtons")), nullptr);
}

TEST(AboutDialog, OkAcceptsEscapeRejects)
{
    {
        QtAboutDlg dlg;
        // The timer is started before exec(), which blocks until the dialog closes. It fires once
        // the modal loop runs, and with the dialog as its context it is dropped if the dialog goes
        // first.
        QTimer::singleShot(0, &dlg, [&dlg] {
            auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("btnOK"));
            ASSERT_NE(ok, nullptr);
            ok->click();
        });
        EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    }
    {
        QtAboutDlg dlg;
        QTimer::singleShot(0, &dlg, [&dlg] {
            // sendEvent delivers synchronously, so the event can live on the stack. QDialog
            // answers Escape with reject().
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&dlg, &esc);
        });
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    }
    {
        QtAboutDlg dlg;
        // Closing a visible QDialog goes through its close event to reject(), hence the same
        // result as Escape.
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.close(); });
        EXPECT_EQ(dlg.exec(), QDialog::Rejected);
    }
}

}  // namespace
