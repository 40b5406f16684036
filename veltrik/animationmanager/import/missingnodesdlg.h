// The dialog that lists the required bones a motion import could not find: "Ok" goes on with the bones that map,
// "Cancel" or the close button stops the import. Modal; created for one check and destroyed when it returns.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QTextEdit;
class QShowEvent;

namespace Veltrik {

class MissingNodesQtDialog : public QDialog {
    Q_OBJECT
public:
    explicit MissingNodesQtDialog(QWidget* parent = nullptr);

    // The preset label shown under "Skeleton Type:".
    void SetSkeletonTypeName(const std::wstring& name);
    QString SkeletonTypeName() const;
    // The read-only list: the names joined by a newline, none after the last.
    QString MissingNodesText() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QLabel* lblSkeletonType = nullptr;
    QTextEdit* txtMissingNodes = nullptr;
    friend void SetMissingNodeList(MissingNodesQtDialog* dialog, const std::vector<std::wstring>& names);
};

void SetMissingNodeList(MissingNodesQtDialog* dialog, const std::vector<std::wstring>& names);

// How the question about missing bones was answered: go on, stop (the user's Cancel or close), or nobody answered
// (no GUI and no queued answer: the import must not go on, and must not pass for a user's Cancel either).
enum class MissingNodesAnswer { GoOn, Stop, Unanswered };

// Asks whether to go on without the missing bones of skeletonType. With the host in GUI mode the dialog runs
// modally (parent: the host's main window); otherwise the host UI service answers it as an OK/Cancel message (a
// queued answer, else Unanswered), so scripts and tests never block.
MissingNodesAnswer AskMissingNodes(int skeletonType, const std::vector<std::wstring>& names);
// AskMissingNodes, true only for "Ok".
bool RunMissingNodesDialog(int skeletonType, const std::vector<std::wstring>& names);

}  // namespace Veltrik
