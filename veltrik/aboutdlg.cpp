#include "aboutdlg.h"

#include "stringtable.h"

#include "ui_AboutDlg.h"

#include <QCoreApplication>
#include <QPushButton>

QtAboutDlg::QtAboutDlg(QWidget* parent) : QDialog(parent), ui(new Ui::AboutDlg)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->lblVersion->setText(QString::fromWCharArray(Veltrik::kVersionText));
    ui->lblCopyright->setText(
        QCoreApplication::translate("AboutDlg", "Copyright \u00A9 %1 the Veltrik team. All rights reserved.")
            .arg(BuildYear()));
    connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

QtAboutDlg::~QtAboutDlg() { delete ui; }

QString QtAboutDlg::BuildYear()
{
    // __DATE__ is "Mmm dd yyyy".
    static const char date[] = __DATE__;
    // sizeof counts the terminating null, so the offset is 12 - 5 = 7, where the four year digits
    // start.
    return QString::fromLatin1(date + sizeof(date) - 5, 4);
}
