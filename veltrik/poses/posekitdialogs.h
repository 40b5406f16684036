// The two modal dialogs of the pose kit manager: QPoseKitOpenFromSceneDlg lists every pose kit node of the scene
// (pre-order from the root) and returns the ones picked; QPoseKitRenameDlg asks for a new name of the active kit's
// node (trimmed; empty when only blanks were typed). Both are made on the stack with the manager as parent.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class INode;
class QListWidget;
class QLineEdit;
class QPushButton;

// Runs a modal dialog of the pose kit windows: exec() in GUI mode; otherwise the test runner when one is set (it
// drives the dialog and answers its result), else the dialog is rejected, so nothing waits for a user.
int RunDialog(QDialog& dlg);
extern std::function<int(QDialog&)> poseKitDialogRunner;

class QPoseKitOpenFromSceneDlg : public QDialog {
public:
    explicit QPoseKitOpenFromSceneDlg(QWidget* parent = nullptr);
    std::vector<INode*> GetChosenPoseKits() const { return chosen; }
    // Refills the list with the scene's pose kit nodes.
    void RefreshList();
    // Takes the selected rows as the choice and accepts.
    void OnOpen();

    QListWidget* list = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnCancel = nullptr;
    std::vector<INode*> kits;

private:
    std::vector<INode*> chosen;
};

class QPoseKitRenameDlg : public QDialog {
public:
    QPoseKitRenameDlg(const QString& currentName, QWidget* parent = nullptr);
    QString GetNewName() const { return newName; }
    void OnOk();

    QLineEdit* nameEdit = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    QString newName;
};
