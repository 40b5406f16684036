// The about dialog: the product's name, version, web link, maker and legal notice, closed with OK.
#pragma once

#include <QDialog>

namespace Ui {
class AboutDlg;
}

class QtAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit QtAboutDlg(QWidget* parent = nullptr);
    ~QtAboutDlg() override;

    // The four-digit year of the build, as the legal notice shows it.
    static QString BuildYear();

private:
    Ui::AboutDlg* ui;
};
